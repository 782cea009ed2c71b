// The logs view: the daemon's newest log lines, read every 2 s while
// auto-refresh is on, filtered and searched without reading again.
import { el } from '../shared/element.js';
import { failureReason, formatErr, shownError } from '../shared/error-text.js';
import { invoke } from '../shared/bridge-call.js';
import { viewScope } from '../shared/view-scope.js';
import { readOrder } from '../shared/read-order.js';
import { copyText, filterLines, isNearBottom, layoutRows, levelClass, lineCount, statusText, timeCell } from './lines.js';

export const REFRESH_MS = 2000;
const TOAST_MS = 2500;

const view = {
  lastLines: [],
  truncated: false,
  lastError: null,
  stickyBottom: true,
  timer: null,
  toastTimer: null,
  els: null,
};

const scope = viewScope();
// A read for fewer lines, or an earlier poll, answering late is not applied.
const reads = readOrder();

export function mount() {
  scope.enter();
  view.lastLines = [];
  view.truncated = false;
  view.lastError = null;
  view.stickyBottom = true;
  const $ = (id) => document.getElementById(id);
  view.els = {
    lines: $('logs-lines'), level: $('logs-level'), search: $('logs-search'),
    auto: $('logs-autorefresh'), refresh: $('logs-refresh'), body: $('logs-body'),
    status: $('logs-status'), copy: $('logs-copy'), toast: $('logs-toast'),
  };
  const e = view.els;
  e.lines.addEventListener('change', refreshAndRestart);
  e.level.addEventListener('change', render);
  e.search.addEventListener('input', render);
  e.auto.addEventListener('change', () => (e.auto.checked ? resetTimer() : stopTimer()));
  e.refresh.addEventListener('click', refreshAndRestart);
  e.copy.addEventListener('click', onCopyAll);
  e.body.addEventListener('scroll', onScroll);
  refresh();
  resetTimer();
}

export function unmount() {
  scope.leave();
  stopTimer();
  if (view.els) view.els.body.removeEventListener('scroll', onScroll);
  clearTimeout(view.toastTimer);
  view.toastTimer = null;
}

function refreshAndRestart() {
  refresh();
  resetTimer();
}

function onScroll() {
  const b = view.els.body;
  view.stickyBottom = isNearBottom(b.scrollTop, b.clientHeight, b.scrollHeight);
}

export async function refresh() {
  const newest = reads.ask();
  const lines = lineCount(view.els.lines.value);
  try {
    // Dropped once the view is gone.
    const tail = await scope.keep(invoke('tail_logs', { lines }));
    if (!newest()) return;
    view.lastLines = Array.isArray(tail?.lines) ? tail.lines : [];
    view.truncated = !!tail?.truncated;
    view.lastError = null;
  } catch (err) {
    if (!newest()) return;
    console.error('tail_logs failed:', formatErr(err));
    view.lastError = err;
  }
  render();
}

function shownLines() {
  return filterLines(view.lastLines, view.els.level.value, view.els.search.value);
}

function setStatus(shown) {
  view.els.status.textContent = statusText({
    shown, total: view.lastLines.length, truncated: view.truncated, failed: view.lastError != null,
  });
}

function render() {
  const { body } = view.els;
  const shown = shownLines();
  body.replaceChildren();
  if (view.lastError != null && view.lastLines.length === 0) {
    body.append(el('p', { class: 'logs-empty' }, `Failed to load logs: ${failureReason(view.lastError)}`));
    setStatus(0);
    return;
  }
  if (shown.length === 0) {
    const text = view.lastLines.length === 0 ? 'No log lines yet.' : 'No lines match the current filter.';
    body.append(el('p', { class: 'logs-empty' }, text));
    setStatus(0);
    return;
  }
  const frag = document.createDocumentFragment();
  for (const row of layoutRows(shown)) {
    frag.append(row.kind === 'divider' ? el('div', { class: 'logs-divider' }, row.label) : renderLine(row.line));
  }
  body.append(frag);
  setStatus(shown.length);
  if (view.stickyBottom) body.scrollTop = body.scrollHeight;
}

function renderLine(line) {
  const level = levelClass(line?.level);
  return el('div', { class: 'logs-line', 'data-level': level },
    el('span', { class: 'logs-time' }, timeCell(line?.ts)),
    el('span', { class: 'logs-level', 'data-level': level }, line?.level ?? '?'),
    el('span', { class: 'logs-msg' }, line?.message ?? ''));
}

async function onCopyAll() {
  const shown = shownLines();
  if (shown.length === 0) {
    showToast('Nothing to copy.', 'info');
    return;
  }
  try {
    await navigator.clipboard.writeText(copyText(shown));
    showToast(`Copied ${shown.length} lines.`, 'ok');
  } catch (err) {
    showToast(`Copy failed: ${shownError(err)}`, 'error');
  }
}

function showToast(text, kind = 'info') {
  const t = view.els.toast;
  t.textContent = text;
  t.dataset.kind = kind;
  t.hidden = false;
  clearTimeout(view.toastTimer);
  view.toastTimer = setTimeout(() => {
    t.hidden = true;
    t.textContent = '';
  }, TOAST_MS);
}

function resetTimer() {
  stopTimer();
  if (view.els.auto.checked) view.timer = setInterval(refresh, REFRESH_MS);
}

function stopTimer() {
  clearInterval(view.timer);
  view.timer = null;
}
