// Tools view: lists every tool the daemon knows, wires and unwires them one
// at a time or in bulk, and hands drifted tools to the drift dialog. Its pure
// rules are in listing.js and bulk.js.
import { ipc } from '../shared/ipc.js';
import { deriveToolState, normalizeStatus } from '../shared/status.js';
import { planFlip, resolveOutcome } from '../shared/row-machine.js';
import { connectAll } from '../shared/connect-orchestrator.js';
import { compareToolIds } from '../shared/tool-order.js';
import { iconFor } from '../shared/tool-icons.js';
import { el, glyph } from '../shared/element.js';
import { listen } from '../shared/bridge-call.js';
import { changeFailure } from '../shared/error-text.js';
import { isEscape, isTab, keepTabInside, focusIsLost, stepIndex } from '../shared/keyboard.js';
import { viewScope } from '../shared/view-scope.js';
import { keptTiers, tiersRead } from '../shared/tier-names.js';
import { readOrder } from '../shared/read-order.js';
import {
  sortTools, displayName, configLocation, rowFiles, countTools, summaryParts, valueLine, zeroSubLine, fmtErr, tierChoices,
  tierChosenText, rowMenuItems,
} from './listing.js';
import { selectDetected, partitionForReset, connectAllToast, resetOutcome } from './bulk.js';

export const POLL_INTERVAL_MS = 15000;
export const TOAST_MS = 4500;
const MENU_WIDTH = 210;

// ---- view state (kept from one mount to the next) ------------------------

let tools = [];
let loaded = false;
// The tiers and the stored settings, for a wired tool's tier choices; none
// while the service has not given them.
let tiers = [];
let settings = null;
let pollTimer = null;
let unsubscribers = [];
let keyHandler = null;
let visibilityHandler = null;
// The one open pop-up menu: `close`, and what a redraw needs to open it
// again (`reopen` on the new button, `button` to find it).
let openedMenu = null;
let busy = new Set();
// Tool id to the files its last disconnect in this view put back.
const restoredFiles = new Map();
let toastTimer = null;
// Bulk runs stop when the visit they began in is over; reads are dropped.
const scope = viewScope();
// The list (polled, and read after each change), the tier choices and the
// list a sheet opens with each apply only the answer of their newest read.
const reads = { tools: readOrder(), choices: readOrder(), sheet: readOrder() };
let sheetTeardown = null;

const $ = (id) => document.getElementById(id);

// ---- mount / unmount ------------------------------------------------------

export async function mount() {
  unsubscribers = [];
  busy = new Set();
  const visit = scope.enter();

  $('ct-setup-all')?.addEventListener('click', openConnectAllSheet);
  $('ct-zero-connect-all')?.addEventListener('click', openConnectAllSheet);
  $('ct-header-menu')?.addEventListener('click', (e) => {
    e.stopPropagation();
    openHeaderMenu(e.currentTarget);
  });
  keyHandler = onKey;
  document.addEventListener('keydown', keyHandler);

  await refresh();
  // The poll covers an event the bridge does not deliver.
  for (const name of ['vorn://tool-wired', 'vorn://tool-unwired', 'vorn://daemon-status-changed']) {
    if (!scope.lasts(visit)) return;
    const off = await listen(name, () => refresh());
    if (!scope.lasts(visit)) { safeCall(off); return; }
    unsubscribers.push(off);
  }
  if (!scope.lasts(visit)) return;
  // A hidden window is not polled; it catches up as it is shown.
  pollTimer = setInterval(() => { if (!document.hidden) refresh(); }, POLL_INTERVAL_MS);
  visibilityHandler = () => { if (!document.hidden) refresh(); };
  document.addEventListener('visibilitychange', visibilityHandler);
}

export function unmount() {
  scope.leave();
  clearInterval(pollTimer);
  pollTimer = null;
  if (keyHandler) document.removeEventListener('keydown', keyHandler);
  keyHandler = null;
  if (visibilityHandler) document.removeEventListener('visibilitychange', visibilityHandler);
  visibilityHandler = null;
  for (const off of unsubscribers) safeCall(off);
  unsubscribers = [];
  if (sheetTeardown) sheetTeardown();
  sheetTeardown = null;
  clearTimeout(toastTimer);
  toastTimer = null;
  openedMenu?.close();
  for (const el of document.querySelectorAll('.ct-overlay, .ct-menu')) el.remove();
}

function safeCall(fn) {
  try {
    const r = typeof fn === 'function' ? fn() : undefined;
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch { /* a failed unsubscribe changes nothing here */ }
}

function onKey(e) {
  if ((e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R')) {
    e.preventDefault();
    refresh();
  } else if (isEscape(e) && openedMenu) {
    openedMenu.close();
  }
}

// ---- refresh and render -----------------------------------------------------

async function refresh() {
  readTierChoices();
  const newest = reads.tools.ask();
  try {
    const list = await scope.keep(ipc.tools());
    if (!newest()) return;
    tools = Array.isArray(list) ? list : [];
    loaded = true;
    render();
  } catch (err) {
    if (!newest()) return;
    loaded = true;
    render();
    toast(`Could not load tools: ${fmtErr(err)}`, 'err');
  }
}

// Read beside the list; a menu opened meanwhile offers what is known. The
// tiers are named as the service names them, or as this computer's copy of
// its last list does while it cannot be asked.
async function readTierChoices() {
  const newest = reads.choices.ask();
  try {
    const [tierList, stored] = await Promise.all([
      tiers.length > 0 ? tiers : scope.keep(ipc.tiers()), scope.keep(ipc.settings())]);
    if (!newest()) return;
    tiers = tiersRead({ ok: true, value: tierList });
    settings = stored && typeof stored === 'object' ? stored : null;
  } catch {
    if (!newest()) return;
    settings = null;
    if (tiers.length === 0) tiers = keptTiers();
  }
}

// Every render rebuilds the rows; a control that had the focus gets it back,
// and an open menu opens again under its row's new button.
function render() {
  const focused = focusedControl();
  const menu = openedMenu;
  openedMenu = null;
  menu?.close({ redraw: true });
  draw();
  if (menu && !menu.reopen()) focusControl(menu.focusedControl);
  else focusControl(focused);
}

// The focused control as its tool id and kind (`data-control`), or null.
function focusedControl() {
  const control = document.activeElement?.closest?.('.connected-tools [data-id] [data-control]');
  return control ? { id: control.closest('[data-id]').dataset.id, control: control.dataset.control } : null;
}

// Focuses that control of that tool in the rows now shown, else the tool's
// first control, else the view's first control (the tool left the table for
// the zero state, or left the list); not when the focus is somewhere else by now.
function focusControl(target) {
  const active = document.activeElement;
  if (!target || (active && active !== document.body)) return;
  const row = [...document.querySelectorAll('.connected-tools [data-id]')]
    .find((r) => r.dataset.id === target.id && r.getClientRects().length > 0);
  const controls = [...(row?.querySelectorAll('[data-control]') ?? [])].filter(focusable);
  const control = controls.find((c) => c.dataset.control === target.control) ?? controls[0];
  (control ?? firstViewControl())?.focus();
}

const focusable = (node) => !node.disabled && node.getClientRects().length > 0;
const firstViewControl = () => [...document.querySelectorAll('.connected-tools.view-root button')].find(focusable) ?? null;

function draw() {
  const loading = $('ct-loading');
  if (!loading) return; // the view is gone
  const table = $('ct-table');
  const zero = $('ct-zero');
  const value = $('ct-value');
  const setupAll = $('ct-setup-all');
  if (!loaded) {
    loading.hidden = false;
    table.hidden = zero.hidden = value.hidden = setupAll.hidden = true;
    return;
  }
  loading.hidden = true;
  const counts = countTools(tools);
  $('ct-header-menu').hidden = counts.connected + counts.attention === 0;
  renderSummary(counts);
  if (counts.connected === 0) {
    table.hidden = value.hidden = setupAll.hidden = true;
    // No hidden rows are left behind to be found by the focus.
    $('ct-tbody').replaceChildren();
    renderZero();
    zero.hidden = false;
    return;
  }
  zero.hidden = true;
  renderTable();
  table.hidden = false;
  const [before, n, after] = valueLine(counts.connected);
  $('ct-value-text').replaceChildren(before, el('b', { class: 'ct-n' }, n), after);
  value.hidden = false;
  const k = selectDetected(tools).length;
  if (k >= 1) $('ct-setup-all-label').textContent = `Connect all ${k}`;
  setupAll.hidden = k < 1;
}

function renderSummary(counts) {
  $('ct-sum').replaceChildren(...summaryParts(counts).map((p) =>
    el('span', { class: 'ct-sum-part' }, el('span', { class: `ct-dot ${p.tone}`, 'aria-hidden': 'true' }), p.text)));
}

function toolCell(tool, state) {
  const version = tool?.descriptor?.version;
  return el('div', { class: 'ct-cell ct-tool', role: 'cell' },
    glyph(iconFor(tool.id), { class: 'ct-icon' }),
    el('span', { class: `ct-dot ${state.tone}`, 'aria-hidden': 'true' }),
    el('span', { class: 'ct-name' }, displayName(tool),
      version ? el('span', { class: 'ct-ver' }, ` v${version}`) : null));
}

function renderTable() {
  const rows = sortTools(tools).map((tool) => {
    const state = deriveToolState(tool);
    const name = displayName(tool);
    const files = rowFiles(tool, restoredFiles.get(tool.id));
    const classes = ['ct-row'];
    if (state.toggle === 'off') classes.push('off');
    if (state.tone === 'amber') classes.push('amber');
    if (state.tone === 'none') classes.push('absent');
    return el('div', { class: classes.join(' '), role: 'row', 'data-id': tool.id },
      toolCell(tool, state),
      el('div', { class: `ct-cell ct-status tone-${state.tone}`, role: 'cell' }, state.label),
      el('div', { class: 'ct-cell ct-path', role: 'cell', title: files.text }, files.text,
        files.type ? el('span', { class: 'ct-type' }, 'Then type: ', el('code', { class: 'ct-copy' }, files.type)) : null),
      el('div', { class: 'ct-cell ct-actions', role: 'cell' }, actionsFor(tool, state, name)));
  });
  $('ct-tbody').replaceChildren(...rows);
}

function actionsFor(tool, state, name) {
  const more = () => el('button', {
    class: 'btn-icon ct-more', type: 'button', 'data-control': 'more', 'aria-label': `More actions for ${name}`,
    'aria-haspopup': 'menu', 'aria-expanded': 'false',
    on: { click: (e) => { e.stopPropagation(); openRowMenu(e.currentTarget, tool); } },
  }, '\u22ef');
  if (state.toggle === 'on' || state.toggle === 'off') {
    return [switchFor(tool, state.toggle === 'on', name), more()];
  }
  if (state.tone === 'amber') {
    return [el('button', {
      class: `btn ct-fix${state.destructive ? ' danger' : ''}`, type: 'button', 'data-control': 'fix',
      'aria-label': `${state.actionVerb} for ${name}`,
      on: { click: () => (state.destructive ? removeLeftover(tool) : reapply(tool)) },
    }, state.actionVerb), more()];
  }
  return [];
}

function switchFor(tool, on, name) {
  const isBusy = busy.has(tool.id);
  return el('button', {
    class: `ct-switch${on ? ' on' : ''}${isBusy ? ' busy' : ''}`, type: 'button', role: 'switch', 'data-control': 'switch',
    'aria-checked': on ? 'true' : 'false', 'aria-label': `${on ? 'Disconnect' : 'Connect'} ${name}`,
    disabled: isBusy, 'aria-disabled': isBusy ? 'true' : null,
    on: { click: (e) => flip(tool, on ? 'on' : 'off', e.currentTarget) },
  }, el('span', { class: 'ct-knob', 'aria-hidden': 'true' }));
}

function renderZero() {
  const detected = selectDetected(tools).sort(compareToolIds);
  const byId = new Map(tools.map((t) => [t.id, t]));
  const n = detected.length;
  $('ct-hero-sub').textContent = zeroSubLine(n);
  $('ct-zero-connect-label').textContent = `Connect all ${n}`;
  $('ct-zero-connect-all').hidden = n < 1;
  const label = $('ct-detlbl');
  label.replaceChildren(el('span', { class: 'ct-ok', 'aria-hidden': 'true' }, '\u25cf'), ` Detected on this machine \u00b7 ${n}`);
  label.hidden = n === 0;
  const ghosts = $('ct-ghosts');
  ghosts.hidden = n === 0;
  ghosts.replaceChildren(...detected.map((id) => {
    const tool = byId.get(id);
    const name = displayName(tool);
    return el('div', { class: 'ct-ghost', 'data-id': id },
      glyph(iconFor(id), { class: 'ct-icon' }),
      el('span', { class: 'ct-dot grey', 'aria-hidden': 'true' }),
      el('span', { class: 'ct-ghost-text' },
        el('span', { class: 'ct-name' }, name),
        el('span', { class: 'ct-ghost-sub' }, `Ready to connect \u00b7 ${configLocation(tool)}`)),
      switchFor(tool, false, name));
  }));
}

// ---- switch, row menu and fixes ------------------------------------------------

async function flip(tool, toggle, switchEl) {
  const id = tool?.id;
  if (!id || busy.has(id)) return;
  const plan = planFlip(toggle);
  // Disabling the switch drops its focus; it comes back once the list is redrawn.
  const hadFocus = document.activeElement === switchEl;
  busy.add(id);
  switchEl.classList.add('busy');
  switchEl.disabled = true;
  switchEl.setAttribute('aria-disabled', 'true');
  let result;
  try {
    const answer = await (plan.op === 'connect' ? ipc.connect(id) : ipc.disconnect(id));
    noteFiles(id, plan.op, answer);
    result = { ok: true };
  } catch (error) {
    result = { ok: false, error };
  }
  const outcome = resolveOutcome(plan.op, result);
  busy.delete(id);
  switchEl.classList.remove('busy');
  switchEl.disabled = false;
  switchEl.removeAttribute('aria-disabled');
  const name = displayName(tool);
  if (outcome.kind === 'settled') {
    toast(`${name} ${outcome.toggle === 'on' ? 'connected' : 'disconnected'}.`, 'ok');
  } else if (outcome.kind === 'drift') {
    try { await ipc.openDrift(id); } catch (err) { toast(`Could not open drift resolver: ${fmtErr(err)}`, 'err'); }
  } else {
    toast(outcome.message, 'err');
  }
  await refresh();
  if (hadFocus) focusControl({ id, control: 'switch' });
}

// A disconnect's answer names the files it put back; a connect's receipt
// reaches the row through the list.
function noteFiles(id, op, answer) {
  if (op === 'connect') restoredFiles.delete(id);
  else restoredFiles.set(id, Array.isArray(answer?.restored_files) ? answer.restored_files : []);
}

// As the row's switch does, from the menu: the focus goes back to the menu's
// button, which stays in the row.
async function connectFromMenu(tool) {
  const row = [...document.querySelectorAll('#ct-tbody .ct-row')].find((r) => r.dataset.id === tool.id);
  const switchEl = row?.querySelector('.ct-switch');
  if (switchEl) await flip(tool, 'off', switchEl);
}

async function reapply(tool) {
  try {
    await ipc.connect(tool.id);
    toast(`${displayName(tool)} reapplied.`, 'ok');
  } catch (err) {
    if (err?.code === 'drift') {
      try { await ipc.openDrift(tool.id); } catch { /* the dialog is a courtesy */ }
    } else toast(`Reapply failed: ${fmtErr(err)}`, 'err');
  }
  refresh();
}

async function openConfig(tool) {
  try { await ipc.openConfig(tool.id); } catch (err) { toast(`Could not open config: ${fmtErr(err)}`, 'err'); }
}

// Disconnecting puts back the file saved before Vorn connected; on a drifted
// tool that drops the user's later edits, so it asks first.
async function disconnect(tool) {
  const name = displayName(tool);
  if (normalizeStatus(tool.status) === 'drifted') {
    const ok = await confirmSheet({
      title: `Disconnect ${name}?`,
      text: `Disconnecting puts back the config file saved before Vorn connected. Edits made to it since then are lost.`,
      confirm: 'Disconnect', destructive: true,
    });
    if (!ok) return;
  }
  try {
    noteFiles(tool.id, 'disconnect', await ipc.disconnect(tool.id));
    toast(`${name} disconnected.`, 'ok');
  } catch (err) {
    toast(`Disconnect failed: ${fmtErr(err)}`, 'err');
  }
  refresh();
}

async function removeLeftover(tool) {
  const name = displayName(tool);
  const ok = await confirmSheet({
    title: `Remove Vorn leftover from ${name}?`,
    text: 'This tool is no longer detected, but Vorn left a managed block behind. Removing it restores the original config from backup.',
    confirm: 'Remove leftover', destructive: true,
  });
  if (!ok) return;
  try {
    await ipc.disconnect(tool.id);
    toast(`${name} leftover removed.`, 'ok');
  } catch (err) {
    toast(`Remove failed: ${fmtErr(err)}`, 'err');
  }
  refresh();
}

// A pop-up menu under `button`: its first item (or the item at `focusAt`)
// takes the focus; the arrow keys, Home and End move among the items and
// Tab goes round them while it is open; choosing an item, Escape or a click
// outside closes it and gives the focus back to the button. `find` looks the
// button up again after a redraw, so the menu can open again under it.
function openMenu(button, items, { find, minLeft = () => -Infinity, focusAt = 0, restore = null }) {
  openedMenu?.close();
  const entries = [];
  // An item with `checked` is one choice of its group's.
  const entryFor = (item, group) => {
    const radio = typeof item.checked === 'boolean';
    const entry = el('button', {
      class: `ct-menu-item${item.danger ? ' danger' : ''}`, type: 'button', role: radio ? 'menuitemradio' : 'menuitem',
      'aria-checked': radio ? String(item.checked) : null, 'aria-label': group ? `${group}: ${item.label}` : null,
      on: { click: () => { close(); item.run(); } },
    }, item.label);
    entries.push(entry);
    return entry;
  };
  const menu = el('div', { class: 'ct-menu connected-tools', role: 'menu', 'aria-label': button.getAttribute('aria-label') },
    items.map((item) => {
      if (item.separator) return el('div', { class: 'ct-menu-sep', role: 'separator' });
      if (item.group) {
        return el('div', { class: 'ct-menu-group', role: 'group', 'aria-label': item.group },
          el('div', { class: 'ct-menu-heading', 'aria-hidden': 'true' }, item.group),
          item.items.map((choice) => entryFor(choice, item.group)));
      }
      return entryFor(item, null);
    }));
  menu.addEventListener('keydown', (e) => {
    const next = stepIndex(e, entries.indexOf(document.activeElement), entries.length, { wrap: true });
    if (next !== null) {
      e.preventDefault();
      entries[next].focus();
    } else if (isTab(e)) {
      keepTabInside(e, menu);
    }
  });
  const rect = button.getBoundingClientRect();
  menu.style.top = `${rect.bottom + 4}px`;
  menu.style.left = `${Math.max(rect.right - MENU_WIDTH, minLeft())}px`;
  document.body.append(menu);
  // A menu that would run past the window's foot opens above its button.
  const height = menu.getBoundingClientRect().height;
  if (rect.bottom + 4 + height > window.innerHeight) menu.style.top = `${Math.max(4, rect.top - 4 - height)}px`;
  button.setAttribute('aria-expanded', 'true');
  if (focusAt !== null) entries[focusAt]?.focus();
  const onOutside = (e) => {
    if (!menu.contains(e.target) && !button.contains(e.target)) close();
  };
  // Attached after the opening click has finished, so it does not close at once.
  const timer = setTimeout(() => document.addEventListener('click', onOutside), 0);
  let focusedAt = null;
  // With `redraw` the menu goes only to come back under the redrawn button.
  function close({ redraw = false } = {}) {
    clearTimeout(timer);
    document.removeEventListener('click', onOutside);
    const at = entries.indexOf(document.activeElement);
    focusedAt = at < 0 ? null : at;
    menu.remove();
    button.setAttribute('aria-expanded', 'false');
    // A menu item chosen goes with its menu; the focus goes back to the button.
    if (!redraw && focusedAt !== null && button.isConnected) button.focus();
    if (openedMenu?.close === close) openedMenu = null;
  }
  openedMenu = {
    close,
    // Opens the menu again under its button as redrawn; false when that is
    // gone, and then `restore` names the control to fall back to.
    reopen() {
      const next = find();
      if (!next || next.getClientRects().length === 0) return false;
      openMenu(next, items, { find, minLeft, focusAt: focusedAt, restore });
      return true;
    },
    get focusedControl() { return focusedAt === null ? null : restore; },
  };
}

// The button of the tool `id`'s row, as drawn now.
const rowMoreButton = (id) => [...document.querySelectorAll('#ct-tbody .ct-row')]
  .find((row) => row.dataset.id === id)?.querySelector('.ct-more') ?? null;

async function setTier(tool, tier) {
  const name = displayName(tool);
  // The stored settings it answers are newer than a read asked before it.
  const newest = reads.choices.ask();
  try {
    const stored = await ipc.setToolTier(tool.id, tier);
    if (newest()) settings = stored;
    toast(tierChosenText(name, tier, tiers, stored), 'ok');
  } catch (err) {
    toast(changeFailure(err), 'err');
  }
}

// A wired tool's menu also offers its tier, once the stored settings are known.
function tierGroup(tool) {
  if (deriveToolState(tool).toggle !== 'on' || !settings || tiers.length === 0) return [];
  return [{ separator: true }, {
    group: 'Model tier',
    items: tierChoices(tiers, settings, tool.id).map((choice) => ({
      label: choice.label, checked: choice.checked, run: () => setTier(tool, choice.tier),
    })),
  }];
}

function openRowMenu(button, tool) {
  const actions = {
    connect: [{ label: 'Connect', run: () => connectFromMenu(tool) }],
    reapply: [{ label: 'Reapply Vorn', run: () => reapply(tool) }],
    open: [{ label: 'Open config file', run: () => openConfig(tool) }],
    tiers: tierGroup(tool),
    separator: [{ separator: true }],
    disconnect: [{ label: 'Disconnect', danger: true, run: () => disconnect(tool) }],
  };
  openMenu(button, rowMenuItems(deriveToolState(tool)).flatMap((name) => actions[name]), {
    find: () => rowMoreButton(tool.id),
    minLeft: () => (document.querySelector('.connected-tools.view-root')?.getBoundingClientRect().left ?? 0) + 8,
    restore: { id: tool.id, control: 'more' },
  });
}

function openHeaderMenu(button) {
  openMenu(button, [{ label: 'Disconnect all\u2026', danger: true, run: openDisconnectAllSheet }], {
    find: () => $('ct-header-menu'),
  });
}

// ---- sheets ---------------------------------------------------------------

// One modal overlay at a time. `canClose` refuses closing while a run is on.
// Tab goes round the sheet's controls; however it closes, the control that
// opened it has the focus again.
function openSheet({ label, role = 'dialog', children, focus, canClose = () => true, onClose }) {
  if (sheetTeardown) sheetTeardown();
  const opener = focusIsLost() ? null : document.activeElement;
  const sheet = el('div', { class: 'ct-sheet', role, 'aria-modal': 'true', 'aria-label': label }, children);
  const overlay = el('div', { class: 'ct-overlay connected-tools' }, sheet);
  const onKey = (e) => {
    if (isTab(e)) {
      keepTabInside(e, sheet);
      return;
    }
    if (!isEscape(e)) return;
    e.preventDefault();
    e.stopPropagation();
    if (canClose()) teardown();
  };
  overlay.addEventListener('click', (e) => { if (e.target === overlay && canClose()) teardown(); });
  document.addEventListener('keydown', onKey, true);
  document.body.append(overlay);
  focus?.focus();
  function teardown() {
    if (sheetTeardown !== teardown) return;
    sheetTeardown = null;
    document.removeEventListener('keydown', onKey, true);
    overlay.remove();
    // The control that opened the sheet, else, when the action took it
    // away (a "Connect all" with nothing left to connect), the view's first
    // control: the one that follows the action.
    if (focusIsLost()) (opener?.isConnected && focusable(opener) ? opener : firstViewControl())?.focus();
    onClose?.();
  }
  sheetTeardown = teardown;
  return teardown;
}

function confirmSheet({ title, text, confirm, destructive }) {
  return new Promise((resolve) => {
    let confirmed = false;
    const cancelBtn = el('button', { class: 'btn', type: 'button', on: { click: () => close() } }, 'Cancel');
    const okBtn = el('button', {
      class: `btn ${destructive ? 'danger' : 'primary'}`, type: 'button',
      on: { click: () => { confirmed = true; close(); } },
    }, confirm);
    const close = openSheet({
      label: title, role: 'alertdialog', focus: cancelBtn,
      children: [el('h2', { class: 'ct-sheet-title' }, title), el('p', { class: 'ct-sheet-text' }, text),
        el('div', { class: 'ct-sheet-foot' }, cancelBtn, okBtn)],
      onClose: () => resolve(confirmed),
    });
  });
}

// Null when it failed, or when a newer sheet's list was asked meanwhile.
async function freshList() {
  const newest = reads.sheet.ask();
  try {
    const list = await scope.keep(ipc.tools());
    if (!newest()) return null;
    return Array.isArray(list) ? list : [];
  } catch (err) {
    if (!newest()) return null;
    toast(`Could not load tools: ${fmtErr(err)}`, 'err');
    return null;
  }
}

function stateLabel() {
  return el('span', { class: 'ct-item-state' });
}

function setState(el, text, tone) {
  el.textContent = text;
  el.className = `ct-item-state${tone ? ` ${tone}` : ''}`;
}

async function openConnectAllSheet() {
  const list = await freshList();
  if (!list) return;
  const ids = selectDetected(list);
  if (ids.length === 0) { toast('Nothing left to connect.', 'info'); return; }
  const byId = new Map(list.map((t) => [t.id, t]));
  const items = ids.map((id) => {
    const name = displayName(byId.get(id));
    const box = el('input', { type: 'checkbox', checked: true, 'aria-label': `Include ${name}` });
    const state = stateLabel();
    return { id, box, state, el: el('li', { class: 'ct-item' }, el('label', { class: 'ct-item-label' }, box, el('span', {}, name)), state) };
  });
  let running = false;
  const cancelBtn = el('button', { class: 'btn', type: 'button', on: { click: () => { if (!running) close(); } } }, 'Cancel');
  const goBtn = el('button', { class: 'btn primary', type: 'button' }, 'Connect');
  const close = openSheet({
    label: 'Connect all tools', focus: goBtn, canClose: () => !running,
    children: [el('h2', { class: 'ct-sheet-title' }, 'Connect all detected tools'),
      el('p', { class: 'ct-sheet-text' }, "Connecting adds Vorn's routing to each config and can be undone anytime."),
      el('ul', { class: 'ct-sheet-list' }, items.map((i) => i.el)),
      el('div', { class: 'ct-sheet-foot' }, cancelBtn, goBtn)],
  });
  let finished = false;
  goBtn.addEventListener('click', async () => {
    if (running) return;
    if (finished) { close(); return; }
    const targets = items.filter((i) => i.box.checked);
    if (targets.length === 0) { close(); return; }
    running = true;
    goBtn.disabled = cancelBtn.disabled = true;
    const run = scope.mark();
    const byTarget = new Map(targets.map((i) => [i.id, i]));
    const result = await connectAll(targets.map((i) => i.id), {
      connectOne: (id) => ipc.connect(id),
      shouldAbort: () => !scope.lasts(run),
      onProgress: ({ phase, id, error }) => {
        const item = byTarget.get(id);
        if (!item) return;
        if (phase === 'start') setState(item.state, 'Connecting\u2026');
        else if (phase === 'ok') setState(item.state, 'Connected', 'ok');
        else setState(item.state, `Failed: ${error || 'no reason given'}`, 'err');
      },
    });
    if (!scope.lasts(run)) return;
    await refresh();
    running = false;
    const { tone, text } = connectAllToast(result.succeeded.length, result.failed.length);
    toast(text, tone);
    if (result.failed.length === 0) { close(); return; }
    finished = true;
    goBtn.textContent = 'Done';
    goBtn.className = 'btn';
    goBtn.disabled = false;
    cancelBtn.remove();
    // Disabled while the run went on, the button lost the focus: it has it
    // again, as the way out of the sheet.
    goBtn.focus();
  });
}

async function openDisconnectAllSheet() {
  const list = await freshList();
  if (!list) return;
  const resettable = list.filter((t) => {
    const s = deriveToolState(t);
    return s.toggle === 'on' || s.tone === 'amber';
  });
  if (resettable.length === 0) { toast('No connected tools to disconnect.', 'info'); return; }
  const { clean, warnEdited } = partitionForReset(resettable);
  const byId = new Map(resettable.map((t) => [t.id, t]));
  const states = new Map();
  const group = (label, tone, ids) => (ids.length === 0 ? null : el('li', { class: 'ct-group' },
    el('div', { class: `ct-group-label ${tone}` }, label),
    el('ul', { class: 'ct-sheet-list' }, ids.map((id) => {
      const state = stateLabel();
      states.set(id, state);
      return el('li', { class: 'ct-item' }, el('span', { class: 'ct-item-label' }, displayName(byId.get(id))), state);
    }))));
  const n = warnEdited.length;
  let running = false;
  let finished = false;
  const cancelBtn = el('button', { class: 'btn', type: 'button', on: { click: () => { if (!running) close(); } } }, 'Cancel');
  const goBtn = el('button', { class: 'btn danger', type: 'button' }, 'Disconnect all');
  const close = openSheet({
    label: 'Disconnect all tools', role: 'alertdialog', focus: cancelBtn, canClose: () => !running,
    children: [el('h2', { class: 'ct-sheet-title' }, 'Disconnect all tools'),
      el('p', { class: 'ct-sheet-text' }, 'Vorn removes its managed block from each config and restores the original from backup.'),
      n > 0 ? el('p', { class: 'ct-sheet-warn' }, n === 1
        ? '1 tool has edits made after Vorn connected. Restoring discards them.'
        : `${n} tools have edits made after Vorn connected. Restoring discards them.`) : null,
      el('ul', { class: 'ct-groups' },
        group('Clean, restores original config', 'muted', clean),
        group('Edited after Vorn connected', 'warn', warnEdited)),
      el('div', { class: 'ct-sheet-foot' }, cancelBtn, goBtn)],
  });
  goBtn.addEventListener('click', async () => {
    if (running) return;
    if (finished) { close(); return; }
    running = true;
    goBtn.disabled = cancelBtn.disabled = true;
    for (const el of states.values()) setState(el, 'Restoring\u2026');
    const run = scope.mark();
    let summary;
    try {
      summary = await ipc.resetAll();
    } catch (err) {
      running = false;
      goBtn.disabled = cancelBtn.disabled = false;
      goBtn.focus();
      toast(`Disconnect all failed: ${fmtErr(err)}`, 'err');
      return;
    }
    if (!scope.lasts(run)) return;
    const outcome = resetOutcome([...states.keys()], summary);
    for (const [id, label] of outcome.labels) {
      setState(states.get(id), label, label === 'Failed' ? 'err' : label === 'Restored' ? 'ok' : '');
    }
    await refresh();
    running = false;
    toast(outcome.toast.text, outcome.toast.tone);
    if (outcome.done) { close(); return; }
    finished = true;
    goBtn.textContent = 'Done';
    goBtn.className = 'btn';
    goBtn.disabled = false;
    cancelBtn.remove();
    goBtn.focus();
  });
}

// ---- toast ----------------------------------------------------------------

function toast(text, tone) {
  const el = $('ct-toast');
  if (!el) return;
  el.textContent = text;
  el.dataset.tone = tone;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, TOAST_MS);
}
