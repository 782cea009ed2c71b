// The diagnostics view: the daemon's health report, a routing preview and the
// support bundle. It reads on demand only and never polls.
import { el, glyph, svg } from '../shared/element.js';
import { errMessage, formatErr, readFailure } from '../shared/error-text.js';
import { invoke, listen } from '../shared/bridge-call.js';
import { keepPlace, placeOf } from '../shared/page-place.js';
import { CHOOSING_WHERE_TO_SAVE } from '../shared/save-dialog.js';
import { iconFor } from '../shared/tool-icons.js';
import { viewScope } from '../shared/view-scope.js';
import { tiersRead } from '../shared/tier-names.js';
import { readOrder } from '../shared/read-order.js';
import { whileDisabled } from '../shared/keyboard.js';
import {
  TERMINAL_LINES, TONE_ICON, classifierText, errorLevelClass, fmtUsd, previewRequest, recentErrors,
  serviceNotice, stampTime, systemRows, tierHintOptions, tierName, toneOf, toolName, toolPill,
} from './report.js';

export const TOAST_MS = 4500;
export const SHOWN_MS = 900;
const TABS = ['health', 'routing', 'bundle'];
export const EVENT_SERVICE_STATE = 'vorn://service-state';

const view = {
  active: 'health', loading: false, toastTimer: null, unlistenService: null, serviceDown: false,
  // The service's tiers, which name the tier hints and the preview's tier.
  tiers: [],
};
const scope = viewScope();
const $ = (id) => document.getElementById(id);
// Every command goes through here: its answer is dropped once the view is gone.
const call = (cmd, args) => scope.keep(invoke(cmd, args));
// The service's state, asked and told by the desktop, shows the newest
// answer. Health and the routing preview are read one at a time, so their
// answers cannot cross.
const serviceReads = readOrder();

export function mount() {
  const visit = scope.enter();
  view.loading = false;
  view.serviceDown = false;
  for (const tab of document.querySelectorAll('.diag-tab')) {
    tab.addEventListener('click', () => selectTab(tab.dataset.tab));
  }
  $('health-refresh').addEventListener('click', () => loadHealth(true));
  $('health-redetect').addEventListener('click', redetect);
  $('health-export').addEventListener('click', (e) => exportBundle(e.currentTarget));
  $('bundle-export').addEventListener('click', (e) => exportBundle(e.currentTarget));
  $('bundle-terminal').addEventListener('click', showTerminalLines);
  $('rt-preview').addEventListener('click', preview);
  $('rt-prompt').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      preview();
    }
  });
  $('diag-service-again').addEventListener('click', startServiceAgain);
  selectTab(placeOf('tab'));
  watchService(visit);
  readTiers();
}

export function unmount() {
  scope.leave();
  const off = view.unlistenService;
  view.unlistenService = null;
  if (typeof off === 'function') Promise.resolve().then(off).catch(() => {});
}

// The daemon as the desktop keeps it running: asked once, then told.
async function watchService(visit) {
  const off = await listen(EVENT_SERVICE_STATE, (event) => {
    serviceReads.ask();
    showService(event?.payload);
  });
  if (!scope.lasts(visit)) {
    Promise.resolve().then(off).catch(() => {});
    return;
  }
  view.unlistenService = off;
  const newest = serviceReads.ask();
  try {
    const report = await call('service_state');
    if (newest()) showService(report);
  } catch (err) {
    console.warn('service_state failed:', formatErr(err));
  }
}

// Read once a visit, else this computer's copy of the last list; without
// either the hints offer only "Auto" and a tier is named by its id. A hint
// already chosen stays chosen.
async function readTiers() {
  let read;
  try {
    read = { ok: true, value: await call('list_tiers') };
  } catch (err) {
    console.warn('list_tiers failed:', formatErr(err));
    read = { ok: false };
  }
  view.tiers = tiersRead(read);
  const select = $('rt-tier');
  const chosen = select.value;
  select.replaceChildren(...tierHintOptions(view.tiers).map((o) => el('option', { value: o.value }, o.label)));
  select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
}

// Health is read afresh once a service the desktop gave up on runs again.
function showService(report) {
  const notice = serviceNotice(report);
  $('diag-service').hidden = notice === null;
  if (notice) {
    view.serviceDown = true;
    $('diag-service-text').textContent = notice.text;
    $('diag-service-lines').textContent = notice.lines;
  } else if (view.serviceDown && report?.state === 'running') {
    view.serviceDown = false;
    if (view.active === 'health') loadHealth(true);
  }
}

async function startServiceAgain(e) {
  await withBusyButton(e.currentTarget, 'Starting…', async () => {
    try {
      await call('start_service_again');
    } catch (err) {
      console.error('start_service_again failed:', formatErr(err));
      showToast(`Could not start the service: ${errMessage(err)}`, 'err');
    }
  });
}

function selectTab(name) {
  view.active = TABS.includes(name) ? name : 'health';
  keepPlace({ tab: view.active });
  for (const tab of document.querySelectorAll('.diag-tab')) {
    tab.setAttribute('aria-selected', tab.dataset.tab === view.active ? 'true' : 'false');
  }
  for (const panel of document.querySelectorAll('[data-panel]')) panel.hidden = panel.dataset.panel !== view.active;
  if (view.active === 'health') loadHealth(false);
}

function setStatus(text, isError) {
  const status = $('health-status');
  status.hidden = text == null;
  status.textContent = text ?? '';
  status.classList.toggle('diag-status-error', !!isError);
}

export async function loadHealth(force) {
  if (view.loading) return;
  view.loading = true;
  setStatus(force ? 'Refreshing diagnostics…' : 'Loading diagnostics…', false);
  $('health-body').hidden = true;
  try {
    const report = await call('get_diagnostics', { forceRefresh: !!force });
    setStatus(null);
    $('health-body').hidden = false;
    renderReport(report);
  } catch (err) {
    console.error('get_diagnostics failed:', formatErr(err));
    setStatus(`Failed to load diagnostics: ${readFailure(err)}`, true);
  } finally {
    view.loading = false;
  }
}

function pill(tone, text) {
  const t = toneOf(tone);
  return el('span', { class: `diag-pill diag-pill-${t}` },
    svg('svg', { class: 'lucide diag-pill-glyph', viewBox: '0 0 24 24', 'aria-hidden': 'true' },
      TONE_ICON[t].map((d) => svg('path', { d }))),
    el('span', { class: 'diag-pill-label' }, text));
}

function renderReport(report) {
  $('health-system').replaceChildren(...systemRows(report).map((row) =>
    el('div', { class: 'diag-row' }, el('span', { class: 'diag-row-name' }, row.name), pill(row.tone, row.text))));

  const now = new Date();
  const tools = Array.isArray(report?.tools_health) ? report.tools_health : [];
  $('health-tools').replaceChildren(...(tools.length === 0
    ? [el('p', { class: 'diag-empty' }, 'No tools wired yet. Open Vorn from the tray to connect Codex, Cursor, Aider, etc.')]
    : tools.map((row) => {
      const p = toolPill(row, now);
      return el('div', { class: 'diag-row' },
        el('span', { class: 'diag-row-name diag-tool-name' },
          glyph(iconFor(row?.tool), { class: 'diag-tool-icon' }),
          el('span', { class: 'diag-tool-label' }, toolName(row))),
        pill(p.tone, p.text));
    })));

  const errors = recentErrors(report?.recent_errors);
  $('health-errors-heading').textContent = 'Recent errors';
  $('health-errors').replaceChildren(...(errors.length === 0
    ? [el('p', { class: 'diag-empty' }, 'No recent errors.')]
    : errors.map((line) => {
      const lvl = errorLevelClass(line?.level);
      return el('div', { class: `diag-err-row diag-err-${lvl}` },
        el('span', { class: 'diag-err-time' }, stampTime(line?.ts, now)),
        el('span', { class: `diag-err-lvl diag-err-lvl-${lvl}` }, String(line?.level ?? '').toUpperCase()),
        el('span', { class: 'diag-err-msg' }, line?.message ?? ''));
    })));
}

// Runs `work` with `button` disabled and showing `busyText`, then puts back
// whatever the button held before, and the focus when it had it.
function withBusyButton(button, busyText, work) {
  const before = [...button.childNodes];
  button.replaceChildren(busyText);
  return whileDisabled(button, async () => {
    try {
      return await work();
    } finally {
      button.replaceChildren(...before);
    }
  });
}

async function redetect() {
  const button = $('health-redetect');
  await withBusyButton(button, 'Looking for tools…', async () => {
    let found;
    try {
      found = await call('detect_tools');
    } catch (err) {
      console.error('detect_tools failed:', formatErr(err));
      showToast(`Could not look for tools: ${readFailure(err)}`, 'err');
      return;
    }
    const count = Array.isArray(found) ? found.length : 0;
    showToast(`Found ${count} ${count === 1 ? 'tool' : 'tools'}.`, 'ok');
    await loadHealth(true);
  });
}

function resultBox(box, { title, error }, ...content) {
  box.hidden = false;
  box.classList.toggle('diag-result-error', !!error);
  box.replaceChildren(el('div', { class: 'diag-result-title' }, title), ...content.filter(Boolean));
}

async function preview() {
  // Ctrl+Enter does what the button does, nothing while a preview runs.
  if ($('rt-preview').disabled) return;
  const promptBox = $('rt-prompt');
  const req = previewRequest(promptBox.value, $('rt-system').value, $('rt-tier').value);
  if (!req) {
    showToast('Paste a prompt first.', 'warn');
    promptBox.focus();
    return;
  }
  const box = $('rt-result');
  box.hidden = true;
  announce('');
  await withBusyButton($('rt-preview'), 'Routing…', async () => {
    try {
      const p = await call('routing_preview', { req });
      renderPreview(box, p);
      announce(`Would route to ${p?.would_route_to_tier ? tierName(p.would_route_to_tier, view.tiers) : 'no tier'}, `
        + `${p?.would_route_to_model || 'no model'}.`);
    } catch (err) {
      console.error('routing_preview failed:', formatErr(err));
      resultBox(box, { title: 'Preview failed', error: true }, el('p', { class: 'diag-result-msg' }, errMessage(err)));
      announce(`Preview failed: ${errMessage(err)}`);
    }
  });
  // The result lies below the form: it is brought into view, and the live
  // line says it aloud.
  if (!box.hidden) box.scrollIntoView({ block: 'nearest' });
}

function announce(text) {
  const line = $('rt-announce');
  if (line) line.textContent = text;
}

function renderPreview(box, p) {
  const head = el('div', { class: 'diag-result-head' },
    el('div', { class: 'diag-result-title' }, 'Would route to'),
    p?.fallback_used ? el('span', { class: 'diag-badge-warn', title: "Vorn's routing service could not be asked; this is an estimate made on this computer." }, 'Estimate') : null);
  box.hidden = false;
  box.classList.remove('diag-result-error');
  box.replaceChildren(...[head,
    el('div', { class: 'diag-route' },
      el('span', { class: 'diag-route-tier' }, tierName(p?.would_route_to_tier, view.tiers)),
      el('span', { class: 'diag-route-arrow' }, ' → '),
      el('span', { class: 'diag-route-model' }, p?.would_route_to_model || '—')),
    el('div', { class: 'diag-kv' },
      el('div', {}, el('div', { class: 'diag-kv-key' }, 'Kind of request'), el('div', { class: 'diag-kv-val' }, classifierText(p))),
      el('div', {}, el('div', { class: 'diag-kv-key' }, 'Estimated cost'),
        el('div', { class: 'diag-kv-val' }, fmtUsd(p?.estimated_cost_usd)))),
    el('div', { class: 'diag-why' },
      el('div', { class: 'diag-kv-key' }, 'Why this pick'),
      el('p', { class: 'diag-rationale' }, p?.rationale || 'Vorn gave no reason for this pick.')),
    p?.fallback_used ? el('p', { class: 'diag-fallback-note' }, "Vorn's routing service could not be asked, so this "
      + 'is Vorn\'s own estimate on this computer. The route a real request takes may differ; run the test again once '
      + 'you are online for the service\'s answer.') : null].filter(Boolean));
}

async function exportBundle(button) {
  const box = $('bundle-result');
  box.hidden = true;
  await withBusyButton(button, CHOOSING_WHERE_TO_SAVE, async () => {
    try {
      // The desktop's save dialog asks where; null when the user cancelled.
      const path = await call('export_support_bundle');
      if (path == null) return;
      showToast(`Bundle written to ${path}`, 'ok');
      resultBox(box, { title: 'Bundle exported' },
        el('p', { class: 'diag-result-msg' }, 'Written to ', el('code', { class: 'mono' }, String(path))));
    } catch (err) {
      console.error('export_support_bundle failed:', formatErr(err));
      showToast(`Export failed: ${errMessage(err)}`, 'err');
      resultBox(box, { title: 'Export failed', error: true }, el('p', { class: 'diag-result-msg' }, errMessage(err)));
    }
  });
}

function showTerminalLines() {
  const text = TERMINAL_LINES.join('\n');
  const copy = el('button', { type: 'button', class: 'btn', on: { click: async () => {
    try {
      await navigator.clipboard.writeText(text);
      showToast('Commands copied. Paste them into a terminal.', 'ok');
    } catch (err) {
      showToast(`Copy failed: ${errMessage(err)}`, 'err');
    }
  } } }, 'Copy commands');
  resultBox($('bundle-result'), { title: 'Commands for a terminal' },
    el('p', { class: 'diag-help' }, 'Paste these commands into a new terminal window:'),
    el('pre', { class: 'diag-code' }, text),
    copy);
  const button = $('bundle-terminal');
  const before = [...button.childNodes];
  button.replaceChildren('Shown ↓');
  setTimeout(() => button.replaceChildren(...before), SHOWN_MS);
}

function showToast(message, tone = 'info') {
  const toast = $('diag-toast');
  toast.className = `diag-toast toast-fit diag-toast-${tone}`;
  toast.textContent = message;
  toast.hidden = false;
  clearTimeout(view.toastTimer);
  view.toastTimer = setTimeout(() => {
    toast.hidden = true;
    toast.textContent = '';
  }, TOAST_MS);
}
