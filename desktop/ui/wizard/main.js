// First-run wizard: finds the user's tools, gets the account key, wires the
// chosen tools in one batch. Hosted as the shell's sheet or as its own window.
import { el } from '../shared/element.js';
import { tilde } from '../shared/tilde.js';
import { invoke, listen } from '../shared/bridge-call.js';
import { errMessage, formatErr } from '../shared/error-text.js';
import { closeCurrentWindow } from '../shared/window-chrome.js';
import { isEscape, whileDisabled } from '../shared/keyboard.js';
import { afterConnect, filesSentence } from '../shared/after-connect.js';
import { UNCHOSEN_TIER, tierList, tiersRead } from '../shared/tier-names.js';
import { readOrder } from '../shared/read-order.js';

export const SCREENS = Object.freeze(['scan', 'found', 'key', 'wiring', 'failed', 'live', 'restoring']);
export const MIN_KEY_LEN = 20;
export const KEY_PREFIX = 'vk-';
export const EVENT_OAUTH_TOKEN_RECEIVED = 'vorn://oauth-token-received';
export const CSRF_KEY = 'vorn.onboarding.oauth_state';
export const TOAST_MS = 4000;
export const SCAN_MIN_MS = 1200;
export const STEP_MS = 380;
export const RESTORE_TO_SCAN_MS = 700;

// ---- pure rules -----------------------------------------------------------

export function listNames(names) {
  if (names.length <= 1) return names.slice();
  const parts = [];
  names.forEach((name, i) => {
    if (i > 0) parts.push(i === names.length - 1 ? ' and ' : ', ');
    parts.push(name);
  });
  return parts;
}

export function toolName(tool) {
  return tool?.name || tool?.id || '';
}

export function tileLetter(tool) {
  const source = (tool?.name ?? '').trim() || (tool?.id ?? '');
  return source ? [...source][0].toUpperCase() : '?';
}

export function foundTitle(n) {
  return `Found ${n} tool${n === 1 ? '' : 's'} you already use.`;
}

// What the primary button of the found screen says, and the note above it.
// Tools that already route through Vorn are not wired again.
export function primaryLabel({ detectedCount, signedIn, selectedCount, connectableCount = detectedCount }) {
  if (detectedCount === 0) return { label: 'Done', note: null };
  if (connectableCount === 0) return { label: 'Done', note: 'Every tool found already routes through Vorn.' };
  if (!signedIn) {
    return { label: 'Sign in to Vorn', note: 'Your tools route through your Vorn account — sign in to turn routing on.' };
  }
  if (selectedCount === 0) return { label: 'Skip, connect later', note: null };
  return { label: `Connect ${selectedCount} tool${selectedCount === 1 ? '' : 's'} & route`, note: null };
}

export const SIGN_IN_STOPPED = 'sign-in stopped before the browser came back';
export const SIGN_IN_TIMED_OUT = 'sign-in timed out; the browser callback never arrived';
export const STOPPED_WAITING = 'Stopped waiting for the browser. Sign in again, or paste a key.';

// What a browser sign-in that ended without a key tells the person, and in
// which tone: a stop is the answer they asked for, not a failure.
export function signInFailure(err) {
  const message = err?.code === 'internal' ? err.message : undefined;
  if (message === SIGN_IN_STOPPED) return { text: STOPPED_WAITING, tone: undefined };
  if (message === SIGN_IN_TIMED_OUT) {
    return { text: 'The browser did not come back within 5 minutes. Sign in again, or paste a key.', tone: 'err' };
  }
  return { text: `Sign-in failed: ${errMessage(err)}`, tone: 'err' };
}

// The key field's check: the prefix and the length only, as the daemon
// checks the characters itself.
export function keyCheck(raw) {
  const key = String(raw ?? '').trim();
  if (key === '') return { state: 'empty', text: '', key };
  if (key.startsWith(KEY_PREFIX) && key.length >= MIN_KEY_LEN) {
    return { state: 'ok', text: `Looks valid, ending in \u2026${key.slice(-4)}.`, key };
  }
  return { state: 'err', text: `Should start with ${KEY_PREFIX} and be at least ${MIN_KEY_LEN} characters.`, key };
}

// A tool's wiring as the daemon lists it: "wired" (routes through Vorn),
// "edited" (wired, its file changed since) or null (not wired).
export function wiringOf(entry) {
  const status = String(entry?.status ?? '').toLowerCase();
  if (status === 'routed') return 'wired';
  if (status === 'drifted') return 'edited';
  return null;
}

const joinNames = (names) => listNames(names).join('');
const wasWere = (names) => (names.length === 1 ? 'was' : 'were');

// What the failed screen says about a batch that stopped on one tool: its
// title, the reason, what was and was not changed, each tool's state, and
// the way forward. `ids` are the batch's tools in order, `nameOf` gives a
// tool's name.
export function batchFailure(result, ids, nameOf = (id) => id) {
  const failedId = result?.failed?.tool;
  const failedName = nameOf(failedId);
  const rolledBack = Array.isArray(result?.rolled_back) ? result.rolled_back : [];
  const stuck = Array.isArray(result?.rollback_failures) ? result.rollback_failures : [];
  const reason = String(result?.failed?.reason || '').trim();
  const lede = reason ? sentence(reason) : 'Vorn was not told why.';
  const parts = [];
  const putBack = () => `${joinNames(rolledBack.map(nameOf))} ${wasWere(rolledBack)} put back as `
    + `${rolledBack.length === 1 ? 'it was' : 'they were'}.`;
  if (stuck.length === 0) {
    parts.push(rolledBack.length === 0 ? 'No tool was changed.' : `No tool was left changed: ${putBack()}`);
  } else {
    const stuckNames = stuck.map((f) => nameOf(f?.tool));
    if (rolledBack.length > 0) parts.push(putBack());
    parts.push(`${joinNames(stuckNames)} could not be put back and may still point at Vorn; `
      + `${stuck.length === 1 ? 'its' : 'their'} files as they were before set-up are saved in `
      + `${result?.preflight_path || '~/.vorn/preflight-*'}.`);
  }
  const rows = ids.map((id) => {
    if (id === failedId) return { id, kind: 'failed', state: 'Not connected' };
    const failure = stuck.find((f) => f?.tool === id);
    if (failure) return { id, kind: 'failed', state: `Not put back: ${failure?.reason || 'no reason given'}` };
    if (rolledBack.includes(id)) return { id, kind: 'kept', state: 'Put back as it was' };
    return { id, kind: 'untouched', state: 'Not tried, unchanged' };
  });
  const others = ids.filter((id) => id !== failedId);
  return {
    title: `${failedName} couldn't be connected.`,
    lede,
    changed: parts.join(' '),
    rows,
    others,
    without: others.length === 0 ? null : `Connect without ${failedName}`,
  };
}

// The same for a batch the desktop could not even run: a refusal, or a
// daemon that did not answer.
export function commandFailure(err, ids) {
  const message = errMessage(err) || 'Vorn was not told why.';
  // Refused before any work, or never delivered: nothing was touched.
  const untouched = ['bad_request', 'tool_not_found', 'unauthorized'].includes(err?.code)
    || /error sending request/.test(message);
  return {
    title: "Set-up couldn't finish.",
    lede: sentence(message),
    changed: untouched ? 'No tool was changed.' : 'Your tools shows which tools route through Vorn now.',
    rows: ids.map((id) => ({ id, kind: 'failed', state: 'Not connected' })),
    others: [],
    without: null,
  };
}

function sentence(text) {
  const t = String(text).trim();
  return /[.!?]$/.test(t) ? t : `${t}.`;
}

export function liveLine(n) {
  return `Your ${n} tool${n === 1 ? '' : 's'} now route through Vorn. Vorn saved each file below as it was before changing it.`;
}

// The last screen's pill: the tier every tool Vorn wires names, by the name
// the service's list (`tiers`) gives it.
export function livePillText(tiers) {
  const name = tierList(tiers).find((t) => t.id === UNCHOSEN_TIER)?.label;
  return name ? `\u25cf ${name} \u00b7 smart routing on` : '\u25cf Smart routing on';
}

// The last screen's row of one tool the batch connected: its name, the
// files the connect changed, and the line to type where the tool needs one.
export function liveRow(receipt, nameOf = (id) => id) {
  const id = receipt?.tool ?? '';
  return {
    id,
    name: nameOf(id),
    files: filesSentence('Changed', receipt?.changed_files) || 'No file needed a change.',
    type: afterConnect(id)?.type ?? null,
  };
}

// What the last screen says of the start at log-in: the status turning it
// on answered, or its failure.
export function loginLine(status, err) {
  if (err === undefined && status === 'Registered') {
    return 'Vorn now starts when you log in, so your tools keep working after a restart. You can turn this off in Settings.';
  }
  if (err === undefined && status === 'Unsupported') {
    return 'This system has no autostart folder Vorn can write to: open Vorn from the application menu after you log in.';
  }
  const why = errMessage(err).replace(/^autostart: /, '') || `it answered ${String(status)}`;
  return `Vorn could not set itself to start when you log in (${why}). `
    + 'Open it from the application menu after you log in, or try again in Settings.';
}

export function restoreFailedIds(summary) {
  const failed = Array.isArray(summary?.failed) ? summary.failed : [];
  return failed.map((f) => f?.tool ?? f?.id).filter((id) => id !== undefined && id !== null);
}

// ---- module state (outlives the sheet, as the shell imports once) ---------

let detected = [];
let detectionFailed = false;
// Tool id to wiringOf(): tools already wired are shown, not wired again.
let wiring = new Map();
const selected = new Set();
let signedIn = false;
let wiringInFlight = false;
let restoreInFlight = false;
let unlistenOauth = null;
let toastTimer = null;
// A scan asked again (the sheet reopened, a restore) and the key's status
// (asked, then known from a sign-in) each apply only their newest answer.
const scans = readOrder();
const keyReads = readOrder();
let escapeHandler = null;

const $ = (id) => document.getElementById(id);
const shell = () => globalThis.window?.__vornShell;

// ---- mount / unmount ------------------------------------------------------

export function mount(root, options = {}) {
  const host = root ?? document.body;
  // In the sheet the shell closes on Escape; in its own window, the window
  // closes as its close dot closes it.
  if (options.standalone) {
    escapeHandler = (e) => { if (isEscape(e)) closeCurrentWindow(); };
    document.addEventListener('keydown', escapeHandler);
  }
  host.addEventListener('click', onClick);
  const field = $('paste-key');
  field?.addEventListener('input', refreshKeyUi);
  field?.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !$('useKeyBtn').disabled) {
      e.preventDefault();
      e.stopPropagation();
      useTypedKey();
    }
  });
  listen(EVENT_OAUTH_TOKEN_RECEIVED, onOauthEvent, (err) => console.warn('event.listen failed:', formatErr(err)))
    .then((off) => { unlistenOauth = off; });
  go('scan');
}

export function unmount() {
  if (escapeHandler) document.removeEventListener('keydown', escapeHandler);
  escapeHandler = null;
  const off = unlistenOauth;
  unlistenOauth = null;
  try {
    const r = typeof off === 'function' ? off() : undefined;
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch { /* nothing to release */ }
}

function onClick(e) {
  const target = e.target instanceof Element ? e.target.closest('[data-action]') : null;
  if (!target) return;
  const action = target.dataset.action;
  switch (action) {
    case 'skip': closeWizard(); break;
    case 'to-key': onConnectClick(); break;
    case 'back-to-found': go('found'); break;
    case 'signin-browser': startBrowserSignin(target); break;
    case 'use-key': useTypedKey(); break;
    case 'retry-wiring': go('wiring'); break;
    case 'retry-without': retryWithout(); break;
    case 'show-dashboard': showDashboard(); break;
    case 'replay': go('restoring'); break;
    default: console.warn('unknown action:', action);
  }
}

// ---- screens --------------------------------------------------------------

function activeScreen() {
  return document.querySelector('.onboard .screen.active')?.dataset.screen ?? null;
}

export function go(name) {
  const screen = SCREENS.includes(name) ? name : 'scan';
  for (const el of document.querySelectorAll('.onboard .screen')) {
    el.classList.toggle('active', el.dataset.screen === screen);
  }
  focusHeading(screen);
  if (screen === 'scan') runScan();
  else if (screen === 'wiring') runWiring();
  else if (screen === 'restoring') runRestore();
}

// A new screen takes the focus at its heading, which a screen reader then
// reads; the control that had it may be gone with the old screen.
function focusHeading(screen) {
  const heading = document.querySelector(`.onboard .screen[data-screen="${screen}"] h1`);
  if (!heading) return;
  heading.tabIndex = -1;
  heading.focus({ preventScroll: true });
}

async function runScan() {
  const newest = scans.ask();
  const started = Date.now();
  let answer;
  let failed = false;
  // The list says which tools are wired already; without it none counts as
  // wired, and the daemon still leaves a wired tool as it was.
  const listing = invoke('list_tools').catch(() => []);
  try {
    answer = await invoke('detect_tools');
  } catch (err) {
    failed = true;
    if (newest()) toast(`Tool detection failed: ${errMessage(err)}`, 'err');
  }
  const listed = await listing;
  if (!newest()) return;
  detectionFailed = failed;
  wiring = new Map((Array.isArray(listed) ? listed : []).map((t) => [t?.id, wiringOf(t)]));
  detected = Array.isArray(answer) ? answer : [];
  selected.clear();
  for (const tool of detected) if (!wiring.get(tool?.id)) selected.add(tool?.id);
  const wait = Math.max(0, SCAN_MIN_MS - (Date.now() - started));
  setTimeout(() => {
    if (!newest() || activeScreen() !== 'scan' || !$('tools')) return;
    renderFound();
    go('found');
  }, wait);
}

function renderFound() {
  const list = $('tools');
  list.replaceChildren();
  if (detected.length === 0) {
    $('found-title').textContent = detectionFailed ? "We couldn't finish scanning." : 'Nothing to wire yet.';
    $('found-lede').textContent = detectionFailed ? 'The scan ran into a problem. You can try again from the tray.' : '';
    $('found-empty').hidden = false;
    $('found-reassure').hidden = true;
    updateConnectLabel();
    return;
  }
  $('found-empty').hidden = true;
  $('found-reassure').hidden = false;
  $('found-title').textContent = foundTitle(detected.length);
  const names = listNames(detected.map(toolName));
  $('found-lede').replaceChildren(
    ...names.map((part, i) => (i % 2 === 0 ? el('span', { class: 'tool' }, part) : part)),
    ' talk to AI models. Vorn routes each request to the right one automatically. You keep using them exactly as you do now.');
  list.replaceChildren(...detected.map((tool) => {
    const path = tool?.config_path ?? '';
    const wired = wiring.get(tool?.id);
    if (wired) {
      return el('div', { class: `tool-row wired${wired === 'edited' ? ' edited' : ''}`, 'data-id': tool?.id ?? '' },
        el('span', { class: 'tile', 'aria-hidden': 'true' }, tileLetter(tool)),
        el('span', { class: 'tool-text' },
          el('span', { class: 'tool-name' }, toolName(tool)),
          el('span', { class: 'tool-path', title: path }, tilde(path))),
        el('span', { class: 'tool-wired' }, wired === 'edited' ? 'Connected, edited since' : 'Connected'));
    }
    // A checkbox for the keyboard and assistive technology as for the mouse.
    const row = el('div', { class: 'tool-row', 'data-id': tool?.id ?? '', role: 'checkbox', 'aria-checked': 'true', tabindex: '0' },
      el('span', { class: 'tile', 'aria-hidden': 'true' }, tileLetter(tool)),
      el('span', { class: 'tool-text' },
        el('span', { class: 'tool-name' }, toolName(tool)),
        el('span', { class: 'tool-path', title: path }, tilde(path))),
      el('span', { class: 'check', 'aria-hidden': 'true' }, '\u2713'));
    const toggle = () => {
      const off = row.classList.toggle('off');
      row.setAttribute('aria-checked', off ? 'false' : 'true');
      if (off) selected.delete(tool?.id);
      else selected.add(tool?.id);
      updateConnectLabel();
    };
    row.addEventListener('click', toggle);
    row.addEventListener('keydown', (e) => {
      if (e.key !== ' ' && e.key !== 'Enter') return;
      e.preventDefault();
      if (!e.repeat) toggle();
    });
    return row;
  }));
  updateConnectLabel();
  const newest = keyReads.ask();
  invoke('get_api_key_status')
    .then((status) => { if (newest()) signedIn = status?.configured === true; })
    .catch(() => { if (newest()) signedIn = false; })
    .finally(updateConnectLabel);
}

function updateConnectLabel() {
  const label = $('connectLabel');
  if (!label) return;
  const { label: text, note } = primaryLabel({
    detectedCount: detected.length, signedIn, selectedCount: selected.size, connectableCount: connectableCount(),
  });
  label.textContent = text;
  const noteEl = $('found-signin-note');
  noteEl.textContent = note ?? '';
  noteEl.hidden = note === null;
}

const connectableCount = () => detected.filter((t) => !wiring.get(t?.id)).length;

function onConnectClick() {
  if (detected.length === 0 || connectableCount() === 0) closeWizard();
  else if (!signedIn) go('key');
  else if (selected.size === 0) closeWizard();
  else go('wiring');
}

// ---- key screen -----------------------------------------------------------

function refreshKeyUi() {
  const check = keyCheck($('paste-key').value);
  const status = $('key-status');
  status.textContent = check.text;
  status.className = `key-status${check.state === 'ok' ? ' ok' : check.state === 'err' ? ' err' : ''}`;
  $('useKeyBtn').disabled = check.state !== 'ok';
}

async function useTypedKey() {
  const field = $('paste-key');
  const check = keyCheck(field.value);
  if (check.state !== 'ok') {
    toast(`Key format looks off. Check the ${KEY_PREFIX} prefix and length.`, 'err');
    return;
  }
  try {
    await invoke('set_api_key', { apiKey: check.key });
  } catch (err) {
    toast(`Could not save key: ${errMessage(err)}`, 'err');
    return;
  }
  forgetOauthState();
  keyReads.ask();
  signedIn = true;
  // The secret stays on screen no longer than it is needed.
  if ($('paste-key')) {
    field.value = '';
    refreshKeyUi();
  }
  go('found');
  updateConnectLabel();
}

// A name for one browser sign-in, by which the page may stop it.
function newAttempt() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The sign-in waits (up to 5 minutes) for the browser to come back. While it
// does, the page says so and offers to stop waiting, and that button holds
// the focus the disabled sign-in button gave up. Stopping ends the sign-in
// in the desktop: the browser can no longer complete it, so nothing is
// stored, and its answer says it was stopped. Only a desktop that cannot
// take the stop leaves the page to stop waiting by itself.
async function startBrowserSignin(button) {
  toast('Opening your browser to sign in\u2026');
  button.classList.add('busy');
  const wait = $('signin-wait');
  const stop = $('signin-stop');
  const attempt = newAttempt();
  let stopHere = () => {};
  const stoppedHere = new Promise((resolve) => { stopHere = () => resolve('stopped'); });
  const onStop = () => { invoke('cancel_browser_signin', { attempt }).catch(stopHere); };
  stop.addEventListener('click', onStop, { once: true });
  const done = await whileDisabled(button, async () => {
    wait.hidden = false;
    stop.focus();
    try {
      const signIn = invoke('begin_browser_signin', { attempt }).then(() => 'signed-in');
      const outcome = await Promise.race([signIn, stoppedHere]);
      if (outcome === 'stopped') toast(STOPPED_WAITING);
      return outcome === 'signed-in';
    } catch (err) {
      const failure = signInFailure(err);
      toast(failure.text, failure.tone);
      return false;
    } finally {
      stop.removeEventListener('click', onStop);
      wait.hidden = true;
      button.classList.remove('busy');
    }
  });
  if (!done) return;
  keyReads.ask();
  signedIn = true;
  go('found');
  updateConnectLabel();
  toast('Signed in.');
}

function storedOauthState() {
  try { return globalThis.sessionStorage?.getItem(CSRF_KEY) ?? null; } catch { return null; }
}

function forgetOauthState() {
  try { globalThis.sessionStorage?.removeItem(CSRF_KEY); } catch { /* no storage */ }
}

function onOauthEvent(event) {
  const payload = event?.payload ?? {};
  const expected = storedOauthState();
  if (expected && payload?.state && payload.state !== expected) {
    toast('Sign-in state mismatch. Try again.', 'err');
    return;
  }
  forgetOauthState();
  keyReads.ask();
  signedIn = true;
  if (activeScreen() === 'key') {
    go('found');
    updateConnectLabel();
  } else {
    toast('Sign-in completed.');
    updateConnectLabel();
  }
}

// ---- wiring, live and restore -----------------------------------------------

function nameFor(id) {
  const tool = detected.find((t) => t?.id === id);
  return toolName(tool) || id;
}

function drawRows(listEl, ids) {
  const rows = ids.map((id) => el('div', { class: 'wire-row', 'data-id': id },
    el('span', { class: 'wire-status' }, el('span', { class: 'spinner', 'aria-hidden': 'true' })),
    ' ', nameFor(id)));
  listEl.replaceChildren(...rows);
  return rows;
}

function markRow(row, done) {
  row.classList.add(done ? 'done' : 'failed');
  row.querySelector('.wire-status').replaceChildren(done ? '\u2713' : '\u2715');
}

async function runWiring() {
  if (wiringInFlight) return;
  wiringInFlight = true;
  const ids = [...selected];
  drawRows($('wireList'), ids);
  // Read beside the batch, for the last screen.
  const tiers = invoke('list_tiers').then((value) => ({ ok: true, value }), () => ({ ok: false }));
  let result;
  try {
    result = await invoke('connect_tools_batch', { ids });
  } catch (err) {
    wiringInFlight = false;
    showFailure(commandFailure(err, ids));
    return;
  }
  if (result?.failed) {
    wiringInFlight = false;
    showFailure(batchFailure(result, ids, nameFor));
    return;
  }
  // Rows are looked up when each tick lands: a reopened sheet draws anew.
  ids.forEach((id, i) => setTimeout(() => {
    const row = $('wireList')?.querySelector(`.wire-row:nth-child(${i + 1})`);
    if (row) markRow(row, true);
  }, STEP_MS * (i + 1)));
  setTimeout(async () => {
    turnAutostartOn();
    wiringInFlight = false;
    const sub = $('live-sub');
    if (!sub) return;
    sub.textContent = liveLine(ids.length);
    drawLiveFiles(Array.isArray(result?.installed) ? result.installed : []);
    go('live');
    const text = livePillText(tiersRead(await tiers));
    const pill = $('live-pill');
    if (pill && activeScreen() === 'live') pill.textContent = text;
  }, STEP_MS * (ids.length + 1));
}

// Each tool connected, with every file it changed and, where the tool
// needs it, the line to type (selectable, to copy).
function drawLiveFiles(receipts) {
  const list = $('live-files');
  if (!list) return;
  list.replaceChildren(...receipts.map((receipt) => {
    const row = liveRow(receipt, nameFor);
    return el('li', { class: 'live-file-row', 'data-id': row.id },
      el('span', { class: 'live-file-name' }, row.name),
      el('span', { class: 'live-file-paths' }, row.files),
      row.type ? el('span', { class: 'live-file-type' }, 'Then type: ', el('code', { class: 'copy-line' }, row.type)) : null);
  }));
  list.hidden = receipts.length === 0;
}

// The batch stopped: a screen that says so, what was left as it was, and
// the way on (again without the tool that failed, again, or close). Drawn
// only while the wizard still shows its wiring.
function showFailure(account) {
  if (activeScreen() !== 'wiring' || !$('failedList')) return;
  $('failed-title').textContent = account.title;
  $('failed-lede').textContent = account.lede;
  $('failed-changed').textContent = account.changed;
  $('failedList').replaceChildren(...account.rows.map((row) => el('div', { class: `wire-row ${row.kind}`, 'data-id': row.id },
    el('span', { class: 'wire-status', 'aria-hidden': 'true' }, row.kind === 'failed' ? '\u2715' : row.kind === 'kept' ? '\u2713' : '\u2013'),
    ' ', nameFor(row.id), el('span', { class: 'wire-state' }, ` \u00b7 ${row.state}`))));
  const without = $('retry-without');
  without.hidden = account.without === null;
  without.textContent = account.without ?? '';
  failedOthers = account.others;
  go('failed');
}

let failedOthers = [];

function retryWithout() {
  if (failedOthers.length === 0) return;
  selected.clear();
  for (const id of failedOthers) selected.add(id);
  go('wiring');
}

// Set-up turns the start at log-in on and says so on the last screen.
async function turnAutostartOn() {
  let line;
  try {
    line = loginLine(await invoke('set_autostart', { enabled: true }));
  } catch (err) {
    console.warn('set_autostart failed:', errMessage(err));
    line = loginLine(undefined, err);
  }
  const target = $('live-login');
  if (target) target.textContent = line;
}

async function runRestore() {
  if (restoreInFlight) return;
  restoreInFlight = true;
  const ids = detected.length > 0 ? detected.map((t) => t?.id) : [...selected];
  drawRows($('restoreList'), ids);
  let summary;
  try {
    summary = await invoke('reset_all');
  } catch (err) {
    restoreInFlight = false;
    for (const row of $('restoreList')?.querySelectorAll('.wire-row') ?? []) markRow(row, false);
    toast(`Restore failed: ${errMessage(err)}`, 'err');
    return;
  }
  const failed = restoreFailedIds(summary);
  const list = $('restoreList');
  for (const row of list?.querySelectorAll('.wire-row') ?? []) markRow(row, !failed.includes(row.dataset.id));
  if (failed.length > 0) {
    toast(`Some tools could not be restored: ${failed.join(', ')}. Check Diagnostics from the tray.`, 'err');
  }
  restoreInFlight = false;
  selected.clear();
  setTimeout(() => {
    if (activeScreen() === 'restoring') go('scan');
  }, RESTORE_TO_SCAN_MS);
}

// ---- closing ----------------------------------------------------------------

function postDone(view) {
  try {
    const data = view ? { type: 'vorn:wizard-done', view } : { type: 'vorn:wizard-done' };
    window.postMessage(data, '/');
  } catch { /* the direct call already closed the sheet */ }
}

function closeWizard() {
  const host = shell();
  if (host) {
    try { host.closeSheet(); } catch { /* the message closes it */ }
    postDone(null);
    return;
  }
  invoke('close_wizard').catch((err) => console.warn('close_wizard failed:', errMessage(err)));
}

async function showDashboard() {
  const host = shell();
  if (host) {
    try { host.closeSheet('activity'); } catch { /* the message closes it */ }
    postDone('activity');
    return;
  }
  try {
    await invoke('open_routing_inspector');
  } catch (err) {
    toast(`Could not open the inspector: ${errMessage(err)}`, 'err');
    return;
  }
  closeWizard();
}

function toast(text, kind) {
  const el = $('toast');
  if (!el) return;
  el.textContent = text;
  el.className = `toast toast-fit${kind === 'err' ? ' err' : ''}`;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, TOAST_MS);
}
