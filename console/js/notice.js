// Messages to the administrator: every failure shows the server's msg.
import { ElMessage, ElMessageBox } from 'element-plus';

export function showFailure(e) {
  ElMessage({ type: 'error', message: e?.message || String(e), showClose: true, duration: 5000 });
}

export function showDone(text) {
  ElMessage({ type: 'success', message: text || '操作成功' });
}

// Resolves true when the administrator confirms.
export async function confirmDanger(text) {
  try {
    await ElMessageBox.confirm(text, '请确认', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' });
    return true;
  } catch {
    return false;
  }
}
