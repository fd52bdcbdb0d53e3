// Display helpers shared by the pages.

// An RFC 3339 time as "YYYY-MM-DD hh:mm:ss" in the browser's zone; '' for none.
export function timeText(value) {
  if (!value) return '';
  const t = new Date(value);
  if (Number.isNaN(t.getTime()) || t.getFullYear() <= 1) return '';
  const two = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())} ${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`;
}

// The label of a value among select options.
export const labelOf = (options, value) => options.find((o) => o.value === value)?.label ?? value;

export const yesNo = [
  { value: 1, label: '是' },
  { value: 0, label: '否' },
];
