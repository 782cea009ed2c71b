// Drift dialog: one tool whose managed settings were changed outside Vorn.
// The user keeps the edits (disconnect) or applies Vorn's version again.
import { el } from '../shared/element.js';
import { formatErr } from '../shared/error-text.js';
import { invoke, currentWindow } from '../shared/bridge-call.js';
import { isEscape, isTab, keepTabInside, focusFirst } from '../shared/keyboard.js';

export const TOAST_MS = 2500;
export const CLOSE_DELAY_MS = 700;
const NO_VALUE = '\u2014';
const NO_RECEIPT = '(install receipt not loaded)';

const KNOWN_NAMES = Object.freeze({
  codex: 'Codex CLI',
  cursor: 'Cursor',
  'claude-code': 'Claude Code',
  cline: 'Cline',
  continue: 'Continue',
  aider: 'Aider',
  opencode: 'opencode',
  'roo-code': 'Roo Code',
});

// ---- pure rules -----------------------------------------------------------

export function toolIdFrom(href) {
  try {
    const id = new URL(href).searchParams.get('tool')?.trim();
    return id || null;
  } catch {
    return null;
  }
}

export function fallbackName(toolId) {
  return (toolId && Object.hasOwn(KNOWN_NAMES, toolId) ? KNOWN_NAMES[toolId] : toolId) || null;
}

export function displayName(toolId, entry) {
  return entry?.descriptor?.name || fallbackName(toolId) || 'this tool';
}

export function shortHash(hash) {
  if (typeof hash !== 'string' || hash === '') return NO_VALUE;
  return hash.length > 12 ? `${hash.slice(0, 8)}\u2026${hash.slice(-4)}` : hash;
}

export function formatTime(text, locale) {
  if (!text) return NO_VALUE;
  const when = new Date(text);
  return Number.isNaN(when.getTime()) ? String(text) : when.toLocaleString(locale);
}

export const errorText = formatErr;

export function findEntry(list, toolId) {
  return Array.isArray(list) ? list.find((t) => t?.id === toolId) ?? null : null;
}

// The rows of the two panes; without a receipt both say so.
export function paneRows(entry) {
  const receipt = entry?.receipt;
  if (!receipt) {
    const rows = [['Path', NO_RECEIPT], ['Hash', NO_VALUE]];
    return { managed: rows, current: rows };
  }
  const path = receipt.config_path || NO_VALUE;
  return {
    managed: [['Path', path], ['Hash', shortHash(receipt.managed_hash)], ['Installed', formatTime(receipt.installed_at)]],
    current: [['Path', path], ['Status', entry.status || 'modified'], ['Hash', '(current on-disk \u2014 diff WIP)']],
  };
}

// ---- page -----------------------------------------------------------------

const state = { toolId: null, entry: null, loadError: null, busy: false };
let toastTimer = null;
const $ = (id) => document.getElementById(id);

export async function boot() {
  state.toolId = toolIdFrom(location.href);
  $('drift-cancel').addEventListener('click', closeWindow);
  $('drift-keep').addEventListener('click', () => choose('keep'));
  $('drift-force').addEventListener('click', () => choose('apply'));
  $('drift-confirm-cancel').addEventListener('click', () => settleConfirm(false));
  $('drift-confirm-ok').addEventListener('click', () => settleConfirm(true));
  document.addEventListener('keydown', onKey);
  // The window is the dialog: its keys work from the first press.
  focusFirst(document.body);
  if (!state.toolId) {
    state.loadError = 'Missing tool id in window URL (?tool=<id>).';
    render();
    return;
  }
  try {
    state.entry = findEntry(await invoke('list_tools', {}), state.toolId);
  } catch (err) {
    state.loadError = err;
  }
  render();
}

function render() {
  const body = $('drift-body');
  const title = $('drift-title');
  if (state.loadError !== null) {
    const name = fallbackName(state.toolId);
    title.textContent = name ? `Your ${name} config moved` : "A tool's config moved";
    body.replaceChildren(el('p', { class: 'drift-error' }, `Couldn't load tool info: ${errorText(state.loadError)}`));
    setChoicesEnabled(Boolean(state.toolId));
    return;
  }
  const name = displayName(state.toolId, state.entry);
  title.textContent = `Your ${name} config moved`;
  const rows = paneRows(state.entry);
  const pane = (kind, heading, list, lines) => el('div', { class: `drift-pane ${kind}` },
    el('div', { class: 'drift-pane-title' }, heading),
    el('dl', { class: 'drift-kv' }, list.map(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])),
    el('pre', { class: 'drift-placeholder' }, lines.join('\n')));
  body.replaceChildren(
    el('p', { class: 'drift-lede' }, el('b', {}, name),
      "'s config was edited outside Vorn. You can keep your edits, sync back to Vorn's version, or compare side-by-side first."),
    el('div', { class: 'drift-card mono' },
      pane('managed', 'Vorn-managed', rows.managed, ['# Vorn-managed block', '# (compact diff lands post-v1)']),
      pane('current', 'Current on disk', rows.current, ['# Your current config', '# (compact diff lands post-v1)'])),
    el('p', { class: 'drift-note' }, "Applying Vorn's version only touches the lines Vorn wrote. Your other edits are safe."));
  setChoicesEnabled(true);
}

function setChoicesEnabled(on) {
  $('drift-keep').disabled = !on;
  $('drift-force').disabled = !on;
}

// The window is one dialog and the confirmation a dialog over it: Tab goes
// round the controls of the one on top and never leaves the page; Escape
// closes the one on top, as every other dialog and window closes on it.
function onKey(e) {
  const confirming = !$('drift-confirm').hidden;
  if (isEscape(e)) {
    e.preventDefault();
    if (confirming) settleConfirm(false);
    else closeWindow();
  } else if (isTab(e)) {
    keepTabInside(e, confirming ? $('drift-confirm').querySelector('[role="alertdialog"]') : document.body);
  }
}

// "Keep my edits" restores the file saved before Vorn connected, which drops
// every later edit, so it is confirmed first.
let confirmResolve = null;
function askKeep() {
  $('drift-confirm').hidden = false;
  $('drift-confirm-cancel').focus();
  return new Promise((resolve) => { confirmResolve = resolve; });
}

function settleConfirm(ok) {
  $('drift-confirm').hidden = true;
  const resolve = confirmResolve;
  confirmResolve = null;
  resolve?.(ok);
}

// While a choice runs its buttons are disabled, so the focus waits on the
// dialog's text; when the choice is called off or fails, the button that
// made it has the focus again.
async function choose(kind) {
  if (state.busy || !state.toolId || confirmResolve) return;
  const opener = $(kind === 'keep' ? 'drift-keep' : 'drift-force');
  const giveBack = () => {
    state.busy = false;
    setChoicesEnabled(true);
    opener.focus();
  };
  state.busy = true;
  setChoicesEnabled(false);
  if (kind === 'keep' && !(await askKeep())) {
    giveBack();
    return;
  }
  $('drift-body').focus();
  const name = displayName(state.toolId, state.entry);
  try {
    if (kind === 'keep') {
      await invoke('disconnect_tool', { id: state.toolId });
      toast(`${name} disconnected.`, 'ok');
    } else {
      await invoke('connect_tool', { id: state.toolId });
      toast(`${name} re-wired.`, 'ok');
    }
    setTimeout(closeWindow, CLOSE_DELAY_MS);
  } catch (err) {
    toast(errorText(err), 'error');
    giveBack();
  }
}

// Drift windows hold no window grants, so the bridge refuses; the document's
// own close request is the fallback.
async function closeWindow() {
  const win = currentWindow();
  if (typeof win?.close === 'function') {
    try {
      await win.close();
      return;
    } catch { /* falls back below */ }
  }
  window.close();
}

function toast(text, kind) {
  const el = $('drift-toast');
  el.textContent = text;
  el.dataset.kind = kind;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, TOAST_MS);
}
