// Drift dialog: one tool whose managed settings were changed outside Vorn.
// The user keeps the edits (disconnect) or applies Vorn's version again, and
// can first see the diff of what applying would change.
import { el } from '../shared/element.js';
import { shownError, userMessage } from '../shared/error-text.js';
import { pathText } from '../shared/path-text.js';
import { tilde } from '../shared/tilde.js';
import { invoke, currentWindow } from '../shared/bridge-call.js';
import { isEscape, isTab, keepTabInside, focusFirst } from '../shared/keyboard.js';

export const TOAST_MS = 2500;
export const CLOSE_DELAY_MS = 700;
const NO_VALUE = '\u2014';
const NO_RECEIPT = 'Vorn has no record of connecting it';

// ---- pure rules -----------------------------------------------------------

export function toolIdFrom(href) {
  try {
    const id = new URL(href).searchParams.get('tool')?.trim();
    return id || null;
  } catch {
    return null;
  }
}

// The tool by the name the service's list gives it, else by its id.
export function displayName(toolId, entry) {
  return entry?.descriptor?.name || toolId || 'this tool';
}

export function formatTime(text, locale) {
  if (!text) return NO_VALUE;
  const when = new Date(text);
  return Number.isNaN(when.getTime()) ? String(text) : when.toLocaleString(locale);
}

export const errorText = shownError;

export function findEntry(list, toolId) {
  return Array.isArray(list) ? list.find((t) => t?.id === toolId) ?? null : null;
}

// The rows of the two panes: the file, when Vorn connected it, and that it
// was edited since; without a receipt both say Vorn has no record of it.
export function paneRows(entry) {
  const receipt = entry?.receipt;
  if (!receipt) {
    const rows = [['File', NO_RECEIPT]];
    return { managed: rows, current: rows };
  }
  const path = receipt.config_path ? tilde(receipt.config_path) : NO_VALUE;
  return {
    managed: [['File', path], ['Connected', formatTime(receipt.installed_at)]],
    current: [['File', path], ['Changes', 'Edited outside Vorn']],
  };
}

// ---- the diff: what "Apply Vorn's version" would change ------------------

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// The lines that change, over every file.
export function changedLineCount(diff) {
  let n = 0;
  for (const file of diff?.files ?? []) {
    for (const hunk of file?.hunks ?? []) n += (hunk?.lines ?? []).filter((l) => !String(l).startsWith(' ')).length;
  }
  return n;
}

// The one line above the diff, which is also what a screen reader hears
// when the diff arrives.
export function diffSummary(diff) {
  const files = diff?.files ?? [];
  if (files.length === 0) return "Applying Vorn's version changes nothing in the file as it is now.";
  const lines = changedLineCount(diff);
  const where = files.length === 1 ? 'the file' : plural(files.length, 'file', 'files');
  return lines === 0 ? `Applying Vorn's version changes only how ${where} ends its lines.`
    : `Applying Vorn's version changes ${plural(lines, 'line', 'lines')} in ${where}.`;
}

const BREAKS = Object.freeze({ lf: 'Unix style (LF)', crlf: 'Windows style (CRLF)', mixed: 'mixed styles', none: 'none' });

// What the lines alone do not show: a new file, line breaks of another
// style, a line break added or taken away at the end.
export function fileNotes(file) {
  const notes = [];
  if (file?.created) notes.push('Vorn creates this file.');
  const [before, after] = [file?.line_breaks_before, file?.line_breaks_after];
  if (!file?.created && before !== after && before !== 'none' && after !== 'none' && BREAKS[before] && BREAKS[after]) {
    notes.push(`Line breaks change from ${BREAKS[before]} to ${BREAKS[after]}.`);
  }
  if (!file?.created && file?.final_line_break_before !== file?.final_line_break_after) {
    notes.push(file?.final_line_break_after ? 'A line break is added at the end of the file.'
      : 'The line break at the end of the file is taken away.');
  }
  return notes;
}

// A hunk's lines with their numbers in the file as it is (`old`) and as
// applying leaves it (`now`).
export function numberedLines(hunk) {
  let old = Number(hunk?.old_start) || 0;
  let now = Number(hunk?.new_start) || 0;
  if ((hunk?.old_lines ?? 0) === 0) old += 1;
  if ((hunk?.new_lines ?? 0) === 0) now += 1;
  return (hunk?.lines ?? []).map((raw) => {
    const line = String(raw);
    const op = line[0] === '-' || line[0] === '+' ? line[0] : ' ';
    const row = { op, text: line.slice(1), old: op === '+' ? null : old, now: op === '-' ? null : now };
    if (op !== '+') old += 1;
    if (op !== '-') now += 1;
    return row;
  });
}

// "Lines 3 to 7" of the file as applying leaves it (or as it is, for a hunk
// that only removes).
export function hunkLabel(hunk) {
  const count = Number(hunk?.new_lines) || 0;
  const start = count > 0 ? Number(hunk?.new_start) : Number(hunk?.old_start) || 1;
  const length = count > 0 ? count : Number(hunk?.old_lines) || 1;
  return length <= 1 ? `Line ${start}` : `Lines ${start} to ${start + length - 1}`;
}

// ---- page -----------------------------------------------------------------

const state = { toolId: null, entry: null, loadError: null, busy: false, diff: null };
let toastTimer = null;
const $ = (id) => document.getElementById(id);

export async function boot() {
  state.toolId = toolIdFrom(location.href);
  $('drift-keep').addEventListener('click', () => choose('keep'));
  $('drift-force').addEventListener('click', () => choose('apply'));
  $('drift-confirm-cancel').addEventListener('click', () => settleConfirm(false));
  $('drift-confirm-ok').addEventListener('click', () => settleConfirm(true));
  // boot-inline.js flips the state; the diff is asked for once it shows.
  new MutationObserver(() => {
    if (document.body.dataset.state === 'expanded') loadDiff();
  }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  document.addEventListener('keydown', onKey);
  // The window is the dialog: its keys work from the first press.
  focusFirst(document.body);
  if (!state.toolId) {
    state.loadError = 'This window was opened without naming a tool.';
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
    title.textContent = state.toolId ? `${state.toolId}'s settings were edited` : "A tool's settings were edited";
    body.replaceChildren(el('p', { class: 'drift-error' }, `Vorn could not read this tool's details: ${errorText(state.loadError)}`),
      state.toolId ? diffSection() : null);
    setChoicesEnabled(Boolean(state.toolId));
    return;
  }
  const name = displayName(state.toolId, state.entry);
  title.textContent = `${name}'s settings were edited`;
  const rows = paneRows(state.entry);
  const value = (k, v) => {
    if (k === 'File' && v !== NO_RECEIPT && v !== NO_VALUE) return el('dd', { class: 'drift-path' }, pathText(v));
    return el('dd', { class: k === 'Connected' ? 'drift-time' : null }, v);
  };
  const pane = (kind, heading, list) => el('div', { class: `drift-pane ${kind}` },
    el('div', { class: 'drift-pane-title' }, heading),
    el('dl', { class: 'drift-kv' }, list.map(([k, v]) => [el('dt', {}, k), value(k, v)])));
  body.replaceChildren(
    el('p', { class: 'drift-lede' }, el('b', {}, name),
      "'s settings file was edited outside Vorn. You can keep your edits, apply Vorn's version again, or see what that changes first."),
    el('div', { class: 'drift-card mono' },
      pane('managed', 'As Vorn connected it', rows.managed),
      pane('current', 'As it is now', rows.current)),
    diffSection(),
    el('p', { class: 'drift-note' }, "Applying Vorn's version changes only the lines shown under \u201cShow changes\u201d."));
  setChoicesEnabled(true);
}

// The diff's place in the body, shown in the expanded state; filled when
// the diff arrives. Only its summary line is announced, not every line.
function diffSection() {
  const section = el('section', { class: 'drift-diff', 'aria-labelledby': 'drift-diff-title' },
    el('h2', { id: 'drift-diff-title', class: 'drift-diff-title' }, "What \u201cApply Vorn's version\u201d changes"),
    el('div', { id: 'drift-diff-content', 'aria-live': 'off' }));
  queueMicrotask(renderDiff);
  return section;
}

async function loadDiff() {
  if (!state.toolId || (state.diff && state.diff.kind !== 'failed')) return;
  state.diff = { kind: 'loading' };
  renderDiff();
  try {
    state.diff = { kind: 'ready', value: await invoke('tool_config_diff', { id: state.toolId }) };
  } catch (err) {
    state.diff = { kind: 'failed', error: err };
  }
  renderDiff();
}

function renderDiff() {
  const content = $('drift-diff-content');
  if (!content) return;
  const d = state.diff;
  if (!d) {
    content.replaceChildren();
    return;
  }
  if (d.kind === 'loading') {
    content.replaceChildren(el('p', { class: 'drift-diff-summary', role: 'status' }, 'Working out what would change\u2026'));
    return;
  }
  if (d.kind === 'failed') {
    content.replaceChildren(el('p', { class: 'drift-error', role: 'status' },
      `Vorn could not work out what would change: ${userMessage(d.error, 'no reason was given.')} Applying would fail the same way.`));
    return;
  }
  content.replaceChildren(el('p', { class: 'drift-diff-summary', role: 'status' }, diffSummary(d.value)),
    ...(d.value?.files ?? []).map(fileBlock));
}

const LINE_KINDS = Object.freeze({
  ' ': { tag: 'div', kind: 'keep', word: 'Unchanged' },
  '-': { tag: 'del', kind: 'del', word: 'Removed' },
  '+': { tag: 'ins', kind: 'add', word: 'Added' },
});

function fileBlock(file) {
  return el('div', { class: 'drift-file' },
    el('h3', { class: 'drift-file-path mono' }, pathText(tilde(file?.path ?? ''))),
    fileNotes(file).map((note) => el('p', { class: 'drift-file-note' }, note)),
    (file?.hunks ?? []).map((hunk) => el('div', { class: 'diff-hunk mono', role: 'group', 'aria-label': hunkLabel(hunk) },
      el('div', { class: 'diff-hunk-head', 'aria-hidden': 'true' }, hunkLabel(hunk)),
      numberedLines(hunk).map((line) => {
        const k = LINE_KINDS[line.op];
        return el(k.tag, { class: `diff-line ${k.kind}` },
          el('span', { class: 'diff-no', 'aria-hidden': 'true' }, line.old ?? ''),
          el('span', { class: 'diff-no', 'aria-hidden': 'true' }, line.now ?? ''),
          el('span', { class: 'diff-mark', 'aria-hidden': 'true' }, line.op === ' ' ? '' : line.op),
          el('span', { class: 'diff-text' }, el('span', { class: 'visually-hidden' }, `${k.word}: `), line.text));
      }))));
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
      toast(`${name} routes through Vorn again.`, 'ok');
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
