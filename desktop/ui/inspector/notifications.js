// The notification list: what Vorn's service told, newest first (the cap's
// thresholds, a tool's file edited outside Vorn, an update), each with the
// action its desktop notification offers. Choosing an entry or its action
// marks it read.
import { el } from '../shared/element.js';
import { formatErr } from '../shared/error-text.js';
import { invoke } from '../shared/bridge-call.js';
import { readOrder } from '../shared/read-order.js';

export const KIND_LABELS = Object.freeze({
  budget_warning: 'Daily cap',
  drift_detected: 'Edited file',
  update_available: 'Update',
  savings_milestone: 'Savings',
  info: 'Info',
  error: 'Problem',
});

const DRIFT_LINK = 'vorn://drift/';

// The action of an entry, as its desktop notification offers it; null for
// a kind without one.
export function noticeAction(entry) {
  switch (entry?.kind) {
    case 'budget_warning': return { label: 'Open Settings', cmd: 'open_settings', args: {} };
    case 'drift_detected': {
      const link = typeof entry.deep_link === 'string' ? entry.deep_link : '';
      if (!link.startsWith(DRIFT_LINK) || link.length === DRIFT_LINK.length) return null;
      return { label: 'Review', cmd: 'open_drift_modal', args: { toolId: link.slice(DRIFT_LINK.length) } };
    }
    case 'update_available': return { label: 'Install', cmd: 'install_update', args: {} };
    default: return null;
  }
}

// "17 Dec, 14:05" in local time.
export function noticeTime(iso) {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  const month = at.toLocaleString('en-GB', { month: 'short' });
  return `${at.getDate()} ${month}, ${two(at.getHours())}:${two(at.getMinutes())}`;
}

const panel = { entries: [], error: null, status: '', root: null };
const reads = readOrder();

export function attachNotifications(root) {
  panel.root = root;
  root.querySelector('#notices-read-all').addEventListener('click', readAll);
}

export async function loadNotifications() {
  const newest = reads.ask();
  try {
    const listed = await invoke('list_notifications', { unreadOnly: false });
    if (!newest()) return;
    panel.entries = Array.isArray(listed) ? [...listed].reverse() : [];
    panel.error = null;
  } catch (err) {
    if (!newest()) return;
    panel.error = err;
  }
  draw();
}

async function readAll() {
  try {
    await invoke('ack_all_notifications');
  } catch (err) {
    panel.status = `Could not mark them read: ${formatErr(err)}`;
  }
  await loadNotifications();
}

async function markRead(entry) {
  if (entry.read) return;
  try {
    await invoke('ack_notification', { id: entry.id });
    entry.read = true;
  } catch (err) {
    panel.status = `Could not mark it read: ${formatErr(err)}`;
  }
}

async function act(entry, action) {
  await markRead(entry);
  panel.status = '';
  draw();
  try {
    await invoke(action.cmd, action.args);
  } catch (err) {
    panel.status = `${action.label} failed: ${formatErr(err)}`;
    draw();
  }
}

function noticeRow(entry) {
  const action = noticeAction(entry);
  const row = el('li', { class: 'notice-row', 'data-kind': entry.kind, 'data-read': String(!!entry.read) },
    el('span', { class: 'notice-dot', 'aria-hidden': 'true' }),
    el('div', { class: 'notice-text' },
      el('div', { class: 'notice-head' },
        el('span', { class: 'notice-kind' }, KIND_LABELS[entry.kind] ?? 'Info'),
        el('span', { class: 'notice-time' }, noticeTime(entry.created_at)),
        entry.read ? null : el('span', { class: 'visually-hidden' }, 'unread')),
      el('div', { class: 'notice-title' }, String(entry.title ?? '')),
      el('p', { class: 'notice-body' }, String(entry.body ?? ''))),
    el('div', { class: 'notice-actions' },
      action ? el('button', { type: 'button', class: 'btn', on: { click: () => act(entry, action) } }, action.label) : null,
      entry.read ? null : el('button', { type: 'button', class: 'btn ghost', on: { click: async () => {
        await markRead(entry);
        draw();
      } } }, 'Mark read')));
  return row;
}

function draw() {
  const list = panel.root?.querySelector('#notices-list');
  if (!list) return;
  const status = panel.root.querySelector('#notices-status');
  const unread = panel.entries.filter((e) => !e.read).length;
  panel.root.querySelector('#notices-read-all').disabled = unread === 0;
  if (panel.error) {
    list.replaceChildren();
    status.textContent = `Could not read the notifications: ${formatErr(panel.error)}`;
    return;
  }
  status.textContent = panel.status;
  if (panel.entries.length === 0) {
    list.replaceChildren(el('li', { class: 'empty-line' },
      'No notifications. Vorn tells you here when your daily cap is near, a tool\'s settings change, or an update is out.'));
    return;
  }
  list.replaceChildren(...panel.entries.map(noticeRow));
}
