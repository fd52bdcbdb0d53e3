// Calls to the server's API: the envelope {code, data, msg}, the signed-in token, and the
// way back to the sign-in page when the server no longer accepts it.
import { reactive } from 'vue';

const base = document.querySelector('meta[name="api-base"]').content.replace(/\/$/, '');
const TOKEN = 'brivanta-token';
const USER = 'brivanta-user';

// The tab's session: the token lives as long as the tab (sessionStorage).
export const session = reactive({
  token: sessionStorage.getItem(TOKEN) || '',
  user: JSON.parse(sessionStorage.getItem(USER) || 'null'),
  reason: '',  // why the last session ended, shown on the sign-in page
});

export function signedIn(answer) {
  sessionStorage.setItem(TOKEN, answer.token);
  sessionStorage.setItem(USER, JSON.stringify(answer.user));
  Object.assign(session, { token: answer.token, user: answer.user, reason: '' });
}

export function signedOut(reason = '') {
  sessionStorage.removeItem(TOKEN);
  sessionStorage.removeItem(USER);
  Object.assign(session, { token: '', user: null, reason });
}

// A token carries the account it was made for; a mini-program user's has none and is no
// console account (the console routes refuse it too).
export function tokenAccount(token) {
  try {
    const payload = token.split('.')[1].replace(/-/g, '+').replace(/_/g, '/');
    const text = new TextDecoder().decode(Uint8Array.from(atob(payload), (c) => c.charCodeAt(0)));
    return JSON.parse(text).Account || '';
  } catch {
    return '';
  }
}

export class ApiError extends Error {}

// Leaves out the filters nobody filled in.
function queryText(query) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query || {}))
    if (v !== undefined && v !== null && v !== '') q.append(k, v);
  const text = q.toString();
  return text ? '?' + text : '';
}

// The answer's data; a failure throws ApiError with the server's msg.
export async function call(method, path, { query, body, form } = {}) {
  const headers = {};
  if (session.token) headers.Authorization = 'Bearer ' + session.token;
  let payload;
  if (form) payload = form;
  else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(base + path + queryText(query), { method, headers, body: payload });
  } catch (e) {
    throw new ApiError('无法连接服务器：' + e.message);
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch {
    throw new ApiError(`服务器错误（HTTP ${response.status}）`);
  }
  if (response.status === 401 || response.status === 403) {
    // The token is no longer accepted, or is no console account's.
    signedOut(answer.msg || '请重新登录');
    throw new ApiError(answer.msg || '请重新登录');
  }
  if (answer.code !== 200) throw new ApiError(answer.msg || `操作失败（HTTP ${response.status}）`);
  return answer;
}

export const get = async (path, query) => (await call('GET', path, { query })).data;
export const post = async (path, body) => (await call('POST', path, { body })).data;
// For the routes that answer only a message.
export const postMsg = async (path, body) => (await call('POST', path, { body })).msg;
export const getMsg = async (path, query) => (await call('GET', path, { query })).msg;

export async function upload(file) {
  const form = new FormData();
  form.append('file', file);
  return (await call('POST', '/oss/upload', { form })).data.file;
}

// The limits the API document states for a route's JSON body: required members, lengths and
// ranges. Read once; a form without them still lets the server refuse.
let documentShapes = null;
export async function bodySchema(path) {
  if (!documentShapes) {
    documentShapes = fetch('/swagger/doc.json').then((r) => r.json()).catch(() => ({ paths: {} }));
  }
  const doc = await documentShapes;
  const op = doc.paths?.[path]?.post;
  const body = op?.parameters?.find((p) => p.in === 'body');
  return body?.schema || {};
}
