// The settings view of the shell. The choices have no backend yet: each is
// kept in local storage, sent to its command, and put back when that fails.
import { el } from '../shared/element.js';
import { formatErr } from '../shared/error-text.js';
import { invoke, appVersion } from '../shared/bridge-call.js';
import { viewScope } from '../shared/view-scope.js';
import { whileDisabled, redrawKeepingFocus } from '../shared/keyboard.js';
import {
  FALLBACK_TIERS, currentTierDescription, defaults, loadLocal, parseCostCap, privacyRows, resetToast,
  saveLocal, tierOptionLabel,
} from './local-settings.js';

export const TOAST_MS = 3200;

const mod = {
  state: null,
  tiers: FALLBACK_TIERS,
  tools: [],
  daemon: null,
  toolsErr: null,
  daemonErr: null,
  appVersion: '',
  toastTimer: null,
  els: null,
};

// The view's reads are dropped once it is gone; a change and the reset go
// on to their end, since the stored record follows them.
const scope = viewScope();

function storage() {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

function save() {
  saveLocal(storage(), mod.state);
}

export async function mount() {
  scope.enter();
  if (!mod.state) mod.state = loadLocal(storage());
  const $ = (id) => document.getElementById(id);
  mod.els = { body: $('settings-body'), toast: $('settings-toast'), dialog: $('reset-dialog') };
  $('settings-quit-link').addEventListener('click', () => invoke('quit_app').catch(() => {}));
  document.querySelector('.settings-nav').addEventListener('click', (e) => {
    const tab = e.target.closest('.settings-nav-item');
    if (tab) selectPanel(tab);
  });
  // The version and the daemon's data are asked for together.
  const [version] = await Promise.all([scope.keep(appVersion()), load()]);
  mod.appVersion = version;
  render();
}

export function unmount() {
  scope.leave();
  clearTimeout(mod.toastTimer);
  mod.toastTimer = null;
}

const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

async function refresh() {
  await load();
  render();
}

async function load() {
  const [tiers, tools, daemon] = await Promise.all([
    settle(invoke('list_tiers')), settle(invoke('list_tools')), settle(invoke('daemon_status')),
  ].map((read) => scope.keep(read)));
  mod.tiers = tiers.ok && Array.isArray(tiers.value) ? tiers.value : FALLBACK_TIERS;
  mod.tools = tools.ok && Array.isArray(tools.value) ? tools.value : [];
  mod.toolsErr = tools.ok ? null : tools.error;
  mod.daemon = daemon.ok ? daemon.value : null;
  mod.daemonErr = daemon.ok ? null : daemon.error;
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
  mod.els.body.replaceChildren(
    section(titleFor('default-tier', 'Default tier'), 'general', tierControls()),
    section(titleFor('cost-cap', 'Cost cap'), null, costCapControls()),
    section('Privacy', 'privacy', privacyControls()),
    section('Startup', null, toggle('launch-at-login', 'Launch Vorn at login', 'launch_at_login', 'set_launch_at_login')),
    section('Software updates', null, updateControls()),
    section('Telemetry', null,
      toggle('telemetry', 'Share anonymous usage telemetry', 'telemetry_enabled', 'set_telemetry'),
      hint('Off by default. We never send prompts, responses, or API keys.')),
    section('About', 'about', aboutControls()),
    section('Danger zone', 'danger',
      el('button', { type: 'button', class: 'danger', 'data-control': 'reset', on: { click: openResetDialog } },
        'Reset Vorn Desktop'),
      hint('Unwires every tool and clears the API key from this device. Your Vorn account is unchanged.')),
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

// The change protocol: store, call, and on failure warn and put back.
async function change(field, next, cmd, args, previous, showPrevious) {
  mod.state[field] = next;
  save();
  try {
    await invoke(cmd, args);
    return true;
  } catch (err) {
    showToast(formatErr(err), 'warn');
    mod.state[field] = previous;
    save();
    showPrevious();
    return false;
  }
}

function tierControls() {
  const select = el('select', { id: 'default-tier', class: 'settings-select' },
    mod.tiers.map((t) => el('option', { value: t?.id ?? '' }, tierOptionLabel(t))));
  if (mod.tiers.some((t) => t?.id === mod.state.default_tier)) select.value = mod.state.default_tier;
  select.addEventListener('change', () => {
    const previous = mod.state.default_tier;
    change('default_tier', select.value, 'set_default_tier', { tier: select.value }, previous, () => {
      select.value = mod.tiers.some((t) => t?.id === previous) ? previous : (mod.tiers[0]?.id ?? '');
    });
  });
  return [select, hint(currentTierDescription(mod.tiers, mod.state.default_tier))];
}

function costCapControls() {
  const field = el('input', { type: 'number', id: 'cost-cap', min: '0', step: '0.5', placeholder: 'no cap',
    value: mod.state.cost_cap_usd == null ? '' : String(mod.state.cost_cap_usd) });
  const saveButton = el('button', { type: 'button', class: 'secondary', 'data-control': 'save-cap', on: { click: () => {
    // A number field reports text it cannot read (such as 1e400) as empty.
    const parsed = field.validity.badInput ? parseCostCap('NaN') : parseCostCap(field.value);
    if (parsed.error) {
      showToast(parsed.error, 'error');
      return;
    }
    const previous = mod.state.cost_cap_usd;
    change('cost_cap_usd', parsed.value, 'set_cost_cap', { usdPerDay: parsed.value }, previous, () => {
      field.value = previous == null ? '' : String(previous);
    });
  } } }, 'Save');
  return [
    el('div', { class: 'settings-cap-row' },
      el('span', { class: 'settings-cap-dollar' }, '$'), field,
      el('span', { class: 'settings-cap-unit' }, 'per day'), saveButton),
    hint('Leave blank for no cap. We notify at 50/80/100%.'),
  ];
}

function toggle(id, text, field, cmd) {
  const box = el('input', { type: 'checkbox', id });
  box.checked = !!mod.state[field];
  box.addEventListener('change', async () => {
    const previous = mod.state[field];
    const next = box.checked;
    const ok = await change(field, next, cmd, { enabled: next }, previous, () => {});
    box.checked = ok ? next : !!previous;
  });
  return el('label', { class: 'settings-toggle-label' }, box, ` ${text}`);
}

function privacyControls() {
  if (mod.toolsErr) return hint('Tool list unavailable — start the daemon to manage per-tool privacy.');
  const rows = privacyRows(mod.tools, mod.state.tool_data_share);
  if (mod.tools.length === 0) return hint('No tools wired yet. Connect a tool to manage per-tool data sharing.');
  return [
    el('div', { class: 'settings-privacy-list' }, rows.map(privacyRow)),
    hint("Disabling capture also hides this tool's traffic in the Inspector."),
  ];
}

function privacyRow(row) {
  // Each row's box is the same words: its name says which tool it is for.
  const box = el('input', { type: 'checkbox', 'aria-label': `Allow prompt + response capture for ${row.name}`,
    'data-control': `share-${row.id}` });
  box.checked = row.allowed;
  box.addEventListener('change', async () => {
    const next = box.checked;
    const shares = mod.state.tool_data_share;
    shares[row.id] = next;
    save();
    try {
      await invoke('set_tool_data_share', { toolId: row.id, allow: next });
    } catch (err) {
      showToast(formatErr(err), 'warn');
      shares[row.id] = row.allowed;
      save();
      box.checked = row.allowed;
    }
  });
  return el('div', { class: 'settings-privacy-row' },
    el('span', { class: 'settings-privacy-name' }, row.name),
    el('label', { class: 'settings-toggle-label' }, box, ' Allow prompt + response capture'));
}

function updateControls() {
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
        showToast(formatErr(err), 'warn');
      } finally {
        button.textContent = label;
      }
    });
  });
  return [button, hint('Vorn checks for updates on launch. Updates are signed and verified before install.')];
}

function aboutControls() {
  const d = mod.daemon;
  const rows = [
    ['App version', mod.appVersion || '—'],
    ['Daemon version', d?.daemon_version || 'unavailable'],
    ['IPC version', d?.ipc_version || '—'],
    ['Upstream', d?.upstream_base || '—'],
  ];
  const rerun = el('button', { type: 'button', class: 'secondary', 'data-control': 'rerun-setup', on: { click: () => {
    invoke('open_wizard').catch((err) => showToast(formatErr(err), 'error'));
  } } }, 'Re-run setup');
  return [
    el('dl', { class: 'settings-about' }, rows.map(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])),
    rerun,
    mod.daemonErr ? hint("Daemon unreachable. Version info will refresh once it's running.") : null,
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

async function openResetDialog() {
  if (!(await askReset())) return;
  const confirmButton = document.getElementById('reset-confirm-btn');
  if (confirmButton) confirmButton.disabled = true;
  try {
    let summary;
    try {
      summary = await invoke('reset_all');
    } catch (err) {
      showToast(formatErr(err), 'error');
      return;
    }
    let clearError;
    try {
      await invoke('clear_api_key');
    } catch (err) {
      clearError = err ?? 'unknown failure';
    }
    mod.state = defaults();
    save();
    const outcome = resetToast(summary, clearError, formatErr);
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
