// The settings view of the shell. The record is Vorn's service's: it is read
// at every opening, each change goes to the service, and the control shows
// what the service stored, or goes back with the failure in plain words.
// Start at log-in is the desktop's own autostart entry.
import { el } from '../shared/element.js';
import { changeFailure, shownError } from '../shared/error-text.js';
import { invoke, appVersion } from '../shared/bridge-call.js';
import { viewScope } from '../shared/view-scope.js';
import { readOrder } from '../shared/read-order.js';
import { whileDisabled, redrawKeepingFocus } from '../shared/keyboard.js';
import { historyControls } from './history.js';
import {
  CHANNELS, capStanding, costCapSaved, currentTierDescription, loadCache, loginFailure, normalizeRecord,
  parseCostCap, privacyRows, readFailure, resetFailure, resetToast, saveCache, setUpFailure, tierOptionLabel,
  updateHint, versionTitle,
} from './stored-settings.js';
import { UNCHOSEN_TIER, tiersRead } from '../shared/tier-names.js';

export const TOAST_MS = 3200;

const mod = {
  record: null,
  // The service's failure to give the record; the copy is shown meanwhile.
  recordErr: null,
  // "Registered", "NotRegistered" or "Unsupported"; null when unknown.
  login: null,
  // The tiers the service lists; while it cannot be asked, the last it
  // listed (this computer's copy).
  tiers: [],
  tools: [],
  daemon: null,
  // The menu's `daily_cap`: today's spend against the cap; null without one.
  cap: null,
  toolsErr: null,
  daemonErr: null,
  appVersion: '',
  // Whether this copy installs updates itself; null while unknown.
  updatesItself: null,
  toastTimer: null,
  els: null,
};

// The view's reads are dropped once it is gone; a change and the reset go
// on to their end, since the service's record follows them.
const scope = viewScope();
// What an opening reads, the record, the cap's standing and the start at
// log-in each apply only their newest answer: a change answers the record
// (or the start at log-in) anew, newer than a read asked before it.
const reads = { view: readOrder(), record: readOrder(), cap: readOrder(), login: readOrder() };

function storage() {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

// The service's answer becomes the record, and the page's copy of it.
function adopt(record) {
  mod.record = normalizeRecord(record);
  mod.recordErr = null;
  saveCache(storage(), mod.record);
}

export async function mount() {
  scope.enter();
  if (!mod.record) mod.record = loadCache(storage());
  const $ = (id) => document.getElementById(id);
  mod.els = { body: $('settings-body'), toast: $('settings-toast'), dialog: $('reset-dialog') };
  $('settings-quit-link').addEventListener('click', () => invoke('quit_app').catch(() => {}));
  document.querySelector('.settings-nav').addEventListener('click', (e) => {
    const tab = e.target.closest('.settings-nav-item');
    if (tab) selectPanel(tab);
  });
  document.addEventListener('visibilitychange', onVisibility);
  // The version and the service's data are asked for together.
  const [version, itself] = await Promise.all([scope.keep(appVersion()),
    settle(scope.keep(invoke('updates_itself'))), load()]);
  mod.appVersion = version;
  mod.updatesItself = itself.ok && typeof itself.value === 'boolean' ? itself.value : null;
  $('settings-version').textContent = versionTitle(version);
  render();
}

export function unmount() {
  scope.leave();
  document.removeEventListener('visibilitychange', onVisibility);
  clearTimeout(mod.toastTimer);
  mod.toastTimer = null;
}

const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

async function refresh() {
  await load();
  render();
}

async function load() {
  const newest = Object.fromEntries(Object.entries(reads).map(([name, order]) => [name, order.ask()]));
  const [tiers, tools, daemon, record, login, menu] = await Promise.all([
    settle(invoke('list_tiers')), settle(invoke('list_tools')), settle(invoke('daemon_status')),
    settle(invoke('get_settings')), settle(invoke('autostart_status')), settle(invoke('get_menu')),
  ].map((read) => scope.keep(read)));
  if (newest.cap()) mod.cap = menu.ok ? menu.value?.daily_cap ?? null : null;
  if (newest.view()) {
    const shownTiers = tiersRead(tiers, storage());
    if (tiers.ok || shownTiers.length > 0) mod.tiers = shownTiers;
    mod.tools = tools.ok && Array.isArray(tools.value) ? tools.value : [];
    mod.toolsErr = tools.ok ? null : tools.error;
    mod.daemon = daemon.ok ? daemon.value : null;
    mod.daemonErr = daemon.ok ? null : daemon.error;
  }
  // A change answered meanwhile holds a newer record than this read.
  if (newest.record() && record.ok) {
    adopt(record.value);
  } else if (newest.record()) {
    mod.record = loadCache(storage());
    mod.recordErr = record.error;
  }
  if (newest.login()) mod.login = login.ok && typeof login.value === 'string' ? login.value : null;
}

// The controls are drawn anew; the one that had the focus, found again by
// its id or its data-control, has it again.
const controlKey = (node) => (mod.els.body.contains(node) ? node.id || node.dataset?.control || null : null);
const controlOf = (key) => [...mod.els.body.querySelectorAll('[id], [data-control]')]
  .find((node) => (node.id || node.dataset.control) === key);

function render() {
  redrawKeepingFocus(draw, controlKey, controlOf);
}

function draw() {
  const notice = mod.recordErr ? [el('p', { class: 'settings-notice', role: 'status' }, readFailure(mod.recordErr))] : [];
  mod.els.body.replaceChildren(
    ...notice,
    section(titleFor('default-tier', 'Default tier'), 'general', tierControls()),
    section(titleFor('cost-cap', 'Cost cap'), null, costCapControls()),
    section('Privacy', 'privacy', privacyControls(), historyControls(showToast)),
    section('Startup', null, startupControls()),
    section('Software updates', null, updateControls()),
    section('Telemetry', null,
      toggle('telemetry', 'Share anonymous usage telemetry', 'telemetry_enabled', 'set_telemetry'),
      hint('Vorn never sends usage telemetry, whichever you choose; the choice is only remembered.')),
    section('About', 'about', aboutControls()),
    section('Danger zone', 'danger',
      el('button', { type: 'button', class: 'danger', 'data-control': 'reset', on: { click: openResetDialog } },
        'Reset Vorn Desktop'),
      hint("Unwires every tool, clears the API key from this device and resets Vorn's settings. "
        + 'Your history and your Vorn account are unchanged.')),
  );
}

function section(title, panel, ...content) {
  return el('section', { class: 'settings-section', 'data-panel': panel },
    el('h2', { class: 'settings-section-title' }, title),
    el('div', { class: 'settings-controls' }, content));
}

// A section title that is also the visible label of the one field below it.
const titleFor = (id, text) => el('label', { for: id }, text);

const hint = (text) => el('p', { class: 'settings-hint muted' }, text);

// The change protocol: the control already shows the new value; the
// service's answer becomes the record and the view is drawn from it, and a
// failure is told and the control shows the stored value again.
async function change(cmd, args, showStored) {
  const newest = reads.record.ask();
  try {
    const record = await invoke(cmd, args);
    if (!newest()) return true;
    adopt(record);
    render();
    return true;
  } catch (err) {
    showToast(changeFailure(err), 'warn');
    if (newest()) showStored();
    return false;
  }
}

const shownTier = () => mod.record.default_tier ?? UNCHOSEN_TIER;

// With no list of tiers ever read, the stored tier is shown by its id and
// cannot be changed.
function tierControls() {
  const known = mod.tiers.length > 0;
  const options = known ? mod.tiers : [{ id: shownTier() }];
  const select = el('select', { id: 'default-tier', class: 'settings-select', disabled: !known },
    options.map((t) => el('option', { value: t?.id ?? '' }, tierOptionLabel(t))));
  const showStored = () => {
    select.value = mod.tiers.some((t) => t?.id === shownTier()) ? shownTier() : (mod.tiers[0]?.id ?? '');
  };
  showStored();
  select.addEventListener('change', () => change('set_default_tier', { tier: select.value }, showStored));
  return [select, hint(currentTierDescription(mod.tiers, shownTier()))];
}

function costCapControls() {
  const shown = () => (mod.record.cost_cap_daily_usd == null ? '' : String(mod.record.cost_cap_daily_usd));
  const field = el('input', { type: 'number', id: 'cost-cap', min: '0', step: '0.5', placeholder: 'no cap', value: shown() });
  const saveButton = el('button', { type: 'button', class: 'secondary', 'data-control': 'save-cap', on: { click: async () => {
    // A number field reports text it cannot read (such as 1e400) as empty.
    const parsed = field.validity.badInput ? parseCostCap('NaN') : parseCostCap(field.value);
    if (parsed.error) {
      showToast(parsed.error, 'error');
      return;
    }
    if (await change('set_cost_cap', { usdPerDay: parsed.value }, () => { field.value = shown(); })) {
      showToast(costCapSaved(mod.record.cost_cap_daily_usd), 'ok');
      await readCapRow();
    }
  } } }, 'Save');
  return [
    el('div', { class: 'settings-cap-row' },
      el('span', { class: 'settings-cap-dollar' }, '$'), field,
      el('span', { class: 'settings-cap-unit' }, 'per day'), saveButton),
    ...standingLine(),
    hint('Leave blank for no cap. We notify at 50/80/100%. At the cap, new requests are refused until midnight.'),
  ];
}

function standingLine() {
  const standing = mod.record.cost_cap_daily_usd == null ? null : capStanding(mod.cap);
  if (!standing) return [];
  return [el('p', { class: 'settings-cap-standing', 'data-reached': String(standing.reached), role: 'status' },
    standing.text)];
}

// The cap and where today stands against it, read again: after a change of
// the cap, and each time the view is shown again, as a cap notification's
// "Open Settings" finds it open or hidden with the day's spend moved on.
async function readCapRow() {
  const newestCap = reads.cap.ask();
  const newestRecord = reads.record.ask();
  const [menu, record] = await Promise.all([invoke('get_menu'), invoke('get_settings')]
    .map((one) => settle(scope.keep(one))));
  const tookRecord = record.ok && newestRecord();
  if (tookRecord) adopt(record.value);
  const tookCap = menu.ok && newestCap();
  if (tookCap) mod.cap = menu.value?.daily_cap ?? null;
  if (tookRecord || tookCap) render();
}

// Called by the shell when Settings is asked for while it is shown.
export function shown() {
  return readCapRow();
}

function onVisibility() {
  if (!document.hidden) readCapRow();
}

function toggle(id, text, field, cmd) {
  const box = el('input', { type: 'checkbox', id });
  box.checked = !!mod.record[field];
  box.addEventListener('change', () => change(cmd, { enabled: box.checked }, () => { box.checked = !!mod.record[field]; }));
  return el('label', { class: 'settings-toggle-label' }, box, ` ${text}`);
}

function privacyControls() {
  if (mod.toolsErr) return hint("Vorn's service is not running, so the tools' data sharing cannot be shown.");
  const rows = privacyRows(mod.tools, mod.record.tool_data_share);
  if (mod.tools.length === 0) return hint('No tools wired yet. Connect a tool to manage per-tool data sharing.');
  return [
    el('div', { class: 'settings-privacy-list' }, rows.map(privacyRow)),
    hint("Turning a tool off asks Vorn's service not to keep that tool's prompts and answers."),
  ];
}

function privacyRow(row) {
  // Each row's box is the same words: its name says which tool it is for.
  const box = el('input', { type: 'checkbox', 'aria-label': `Allow prompt + response capture for ${row.name}`,
    'data-control': `share-${row.id}` });
  box.checked = row.allowed;
  box.addEventListener('change', () => change('set_tool_data_share', { toolId: row.id, allow: box.checked }, () => {
    box.checked = mod.record.tool_data_share[row.id] !== false;
  }));
  return el('div', { class: 'settings-privacy-row' },
    el('span', { class: 'settings-privacy-name' }, row.name),
    el('label', { class: 'settings-toggle-label' }, box, ' Allow prompt + response capture'));
}

function startupControls() {
  const box = el('input', { type: 'checkbox', id: 'launch-at-login' });
  box.checked = mod.login === 'Registered';
  box.disabled = mod.login === 'Unsupported';
  box.addEventListener('change', async () => {
    const newest = reads.login.ask();
    try {
      const status = await invoke('set_autostart', { enabled: box.checked });
      if (!newest()) return;
      mod.login = typeof status === 'string' ? status : mod.login;
    } catch (err) {
      showToast(loginFailure(err), 'warn');
      if (!newest()) return;
    }
    box.checked = mod.login === 'Registered';
  });
  return [
    el('label', { class: 'settings-toggle-label' }, box, ' Launch Vorn at login'),
    hint(mod.login === 'Unsupported'
      ? "This system has no autostart folder Vorn can write to, so Vorn can't start when you log in."
      : 'Starts the tray and Vorn\'s service when you log in, without opening a window, so your tools keep working.'),
  ];
}

function updateControls() {
  const channel = el('select', { id: 'update-channel', class: 'settings-select' },
    CHANNELS.map((c) => el('option', { value: c.id }, c.label)));
  const showStored = () => { channel.value = CHANNELS.some((c) => c.id === mod.record.update_channel) ? mod.record.update_channel : 'stable'; };
  showStored();
  channel.addEventListener('change', () => change('set_update_channel', { channel: channel.value }, showStored));
  const button = el('button', { type: 'button', class: 'secondary', 'data-control': 'check-updates' }, 'Check for updates');
  button.addEventListener('click', async () => {
    const updater = window.__vornUpdate;
    if (!updater || typeof updater.check !== 'function') {
      showToast('Updates are unavailable in this build.', 'warn');
      return;
    }
    const label = button.textContent;
    button.textContent = 'Checking…';
    await whileDisabled(button, async () => {
      try {
        const result = await updater.check();
        showToast(String(result?.message ?? ''), result?.available ? 'info' : 'ok');
      } catch (err) {
        showToast(shownError(err), 'warn');
      } finally {
        button.textContent = label;
      }
    });
  });
  return [
    el('label', { class: 'settings-field-label', for: 'update-channel' }, 'Update channel'),
    channel,
    hint('Going back to Stable keeps the version you have until Stable offers a newer one: Vorn never installs an older version.'),
    button,
    hint(updateHint(mod.updatesItself)),
  ];
}

function aboutControls() {
  const d = mod.daemon;
  const rows = [
    ['Vorn version', mod.appVersion || '—'],
    ['Service version', d?.daemon_version || 'unavailable'],
    ['Requests go to', d?.upstream_base || '—'],
  ];
  const rerun = el('button', { type: 'button', class: 'secondary', 'data-control': 'rerun-setup', on: { click: () => {
    invoke('open_wizard').catch((err) => showToast(setUpFailure(err), 'error'));
  } } }, 'Re-run setup');
  return [
    el('dl', { class: 'settings-about' }, rows.map(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])),
    rerun,
    mod.daemonErr ? hint("Vorn's service is not running. Its version shows here once it runs.") : null,
  ];
}

function selectPanel(tab) {
  const panel = tab.dataset.panel;
  if (!panel) return;
  const target = mod.els.body.querySelector(`.settings-section[data-panel="${CSS.escape(panel)}"]`);
  if (target) mod.els.body.scrollTo({ top: target.offsetTop - mod.els.body.offsetTop, behavior: 'smooth' });
  for (const t of document.querySelectorAll('.settings-nav-item')) {
    const on = t === tab;
    t.classList.toggle('active', on);
    if (on) t.setAttribute('aria-current', 'true');
    else t.removeAttribute('aria-current');
    t.setAttribute('aria-selected', on ? 'true' : 'false');
  }
}

function askReset() {
  const dialog = mod.els.dialog;
  if (!dialog || typeof dialog.showModal !== 'function') {
    return Promise.resolve(window.confirm('Reset Vorn Desktop? This unwires every tool and clears the API key.'));
  }
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'confirm'), { once: true });
    dialog.showModal();
  });
}

// Each later step runs whether or not the one before it worked; what did
// not happen is reported.
async function attempt(cmd, args) {
  try {
    return { value: await invoke(cmd, args) };
  } catch (err) {
    return { error: err ?? 'unknown failure' };
  }
}

async function openResetDialog() {
  if (!(await askReset())) return;
  const confirmButton = document.getElementById('reset-confirm-btn');
  if (confirmButton) confirmButton.disabled = true;
  try {
    let summary;
    try {
      summary = await invoke('reset_all');
    } catch (err) {
      showToast(resetFailure(err), 'error');
      return;
    }
    const cleared = await attempt('clear_api_key');
    const newestRecord = reads.record.ask();
    const settings = await attempt('reset_settings');
    const newestLogin = reads.login.ask();
    const login = await attempt('set_autostart', { enabled: false });
    if (settings.error === undefined && newestRecord()) adopt(settings.value);
    if (typeof login.value === 'string' && newestLogin()) mod.login = login.value;
    const outcome = resetToast(summary,
      { clearError: cleared.error, settingsError: settings.error, loginError: login.error });
    showToast(outcome.text, outcome.kind);
    await refresh();
  } finally {
    if (confirmButton) confirmButton.disabled = false;
  }
}

function showToast(message, kind = 'info') {
  const toast = mod.els.toast;
  toast.textContent = message;
  toast.dataset.kind = kind;
  toast.hidden = false;
  clearTimeout(mod.toastTimer);
  mod.toastTimer = setTimeout(() => {
    toast.hidden = true;
    toast.textContent = '';
  }, TOAST_MS);
}
