// Settings' Privacy: the history Vorn keeps on this computer, and deleting
// it after a confirmation that says what goes and what stays.
import { el } from '../shared/element.js';
import { failureReason } from '../shared/error-text.js';
import { invoke } from '../shared/bridge-call.js';

export const HISTORY_HINT = 'Vorn keeps each request it routes on this computer for 90 days (in ~/.vorn/history.db), '
  + 'and the spend of each day for good.';

// "History deleted: 1,234 requests."
export function deletedToast(answer) {
  const n = Number(answer?.deleted);
  if (!Number.isFinite(n)) return 'History deleted.';
  return `History deleted: ${n.toLocaleString('en-US')} ${n === 1 ? 'request' : 'requests'}.`;
}

// A deletion that failed, in plain words (the service's own reason already
// starts by saying the history was not deleted).
export function deleteFailure(err) {
  return `History was not deleted: ${failureReason(err).replace(/^history not deleted: /, '')}`;
}

function confirmDelete(dialog) {
  if (!dialog || typeof dialog.showModal !== 'function') {
    return Promise.resolve(window.confirm('Delete history? Every request in the activity list is deleted from this '
      + 'computer; the spend of each day stays.'));
  }
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'confirm'), { once: true });
    dialog.showModal();
  });
}

// The hint and the "Delete history…" button; `showToast(text, kind)` reports.
export function historyControls(showToast) {
  const button = el('button', { type: 'button', class: 'danger', 'data-control': 'delete-history' }, 'Delete history…');
  button.addEventListener('click', async () => {
    if (!(await confirmDelete(document.getElementById('delete-history-dialog')))) return;
    const confirmButton = document.getElementById('delete-history-confirm');
    if (confirmButton) confirmButton.disabled = true;
    try {
      showToast(deletedToast(await invoke('delete_history')), 'ok');
    } catch (err) {
      showToast(deleteFailure(err), 'error');
    } finally {
      if (confirmButton) confirmButton.disabled = false;
    }
  });
  return el('div', { class: 'settings-history' }, el('p', { class: 'settings-hint muted' }, HISTORY_HINT), button);
}
