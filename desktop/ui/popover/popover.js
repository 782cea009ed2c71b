// The tray popover: headline, account row and the installed tools with their
// switches. It polls only while shown and never writes anything to storage.
import { el, glyph } from '../shared/element.js';
import { ipc } from '../shared/ipc.js';
import { deriveAccount } from '../shared/account.js';
import { accountClickTarget } from '../shared/account-action.js';
import { deriveToolState } from '../shared/status.js';
import { planFlip, resolveOutcome } from '../shared/row-machine.js';
import { compareToolIds } from '../shared/tool-order.js';
import { iconFor } from '../shared/tool-icons.js';
import { deriveHero } from '../shared/hero.js';
import { invoke, listen } from '../shared/bridge-call.js';
import { isEscape } from '../shared/keyboard.js';
import { readOrder } from '../shared/read-order.js';

export const POLL_MS = 4000;
const EDGE_PX = 4;

// ---- pure rules ----------------------------------------------------------

export function toolIdOf(tool) {
  const id = tool?.id;
  if (id && typeof id === 'object') {
    if (typeof id.value === 'string') return id.value;
    if ('0' in id) return String(id[0]);
    return '';
  }
  return id == null ? '' : String(id);
}

export function displayName(tool) {
  return tool?.descriptor?.name || toolIdOf(tool) || 'Unknown tool';
}

// Tools worth a row: detected or holding a receipt, popular ones first.
export function listedTools(tools) {
  return (Array.isArray(tools) ? tools : [])
    .map((tool) => ({ tool, id: toolIdOf(tool), state: deriveToolState(tool) }))
    .filter((row) => row.state.shape !== 'none')
    .sort((a, b) => compareToolIds(a.id, b.id));
}

export function attentionText(count) {
  if (!(count > 0)) return null;
  return `${count} ${count === 1 ? 'needs' : 'need'} attention`;
}

export function accountView(menu) {
  const acct = deriveAccount(menu);
  return {
    signedIn: acct.signedIn,
    shown: acct.shown,
    name: acct.label,
    avatar: acct.label.includes('@') ? acct.label.charAt(0).toUpperCase() : 'V',
    plan: acct.signedIn ? 'Vorn Router' : 'Not signed in',
    action: acct.signedIn ? 'Manage' : 'Sign in',
  };
}

export function scrollButtonShown(scrollTop, clientHeight, scrollHeight) {
  const overflowing = scrollHeight - clientHeight > EDGE_PX;
  const atBottom = scrollTop + clientHeight >= scrollHeight - EDGE_PX;
  return overflowing && !atBottom;
}

// ---- page ----------------------------------------------------------------

const page = {
  menu: null,
  tools: null,
  firstOpenDone: false,
  visible: false,
  timer: null,
  flips: new Map(),
  updateScrollHint: () => {},
};

const $ = (id) => document.getElementById(id);
// A poll, an event and a switch each read again; the newest read's answer is
// shown. Whether the popover shows is asked once and then told: what it is
// told is newer than the answer.
const reads = readOrder();
const visibility = readOrder();

// A refused call is ignored.
function direct(cmd, args = {}) {
  invoke(cmd, args).catch(() => {});
}

export async function boot() {
  $('foot-open').hidden = true;
  $('foot-settings').addEventListener('click', () => direct('open_settings'));
  $('foot-quit').addEventListener('click', () => direct('quit_app'));
  $('acct-row').addEventListener('click', () => {
    const target = accountClickTarget(deriveAccount(page.menu).signedIn);
    direct(target.command, target.args);
  });
  page.updateScrollHint = wireScrollButton();
  document.addEventListener('keydown', onKeydown);

  await Promise.all([
    listen('popover://shown', onShown),
    listen('popover://hidden', onHidden),
    listen('vorn://tool-wired', () => { if (page.visible) refresh(); }),
    listen('vorn://tool-unwired', () => { if (page.visible) refresh(); }),
  ]);
  window.addEventListener('blur', onHidden);
  document.addEventListener('visibilitychange', () => { if (document.hidden) onHidden(); });

  let visible = false;
  const newest = visibility.ask();
  try {
    visible = (await ipc.popoverIsVisible()) === true;
  } catch {
    visible = false;
  }
  if (!newest()) return;
  if (visible) onShown();
  else render();
}

function onShown() {
  visibility.ask();
  page.visible = true;
  render();
  clearInterval(page.timer);
  page.timer = setInterval(() => { if (page.visible) refresh(); }, POLL_MS);
  focusFirstRow();
  refresh().then(() => {
    if (page.visible && !$('tools').contains(document.activeElement)) focusFirstRow();
  });
}

function onHidden() {
  visibility.ask();
  page.visible = false;
  clearInterval(page.timer);
  page.timer = null;
}

const settle = (p) => Promise.resolve(p).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

async function refresh() {
  const newest = reads.ask();
  const [menu, tools] = await Promise.all([settle(ipc.menu()), settle(ipc.tools())]);
  if (!newest()) return;
  if (menu.ok && menu.value && typeof menu.value === 'object') page.menu = menu.value;
  if (tools.ok && Array.isArray(tools.value)) page.tools = tools.value;
  page.firstOpenDone = true;
  render();
}

function shownToolList() {
  if (page.tools) return page.tools;
  if (page.menu && Array.isArray(page.menu.tools)) return page.menu.tools;
  return null;
}

function render() {
  const acct = accountView(page.menu);
  $('acct-row').hidden = !acct.shown;
  $('acct-label').textContent = acct.name;
  $('acct-avatar').textContent = acct.avatar;
  $('acct-sub').textContent = acct.plan;
  $('acct-action').textContent = acct.action;

  const hero = deriveHero(page.menu);
  $('hero-amount').textContent = String(hero.count);
  $('hero-label').textContent = hero.label;
  $('hero-sub').textContent = hero.sub;
  $('proxy-pill').hidden = !hero.running;

  const list = shownToolList();
  if (!list && !page.firstOpenDone) {
    $('skeleton').hidden = false;
    $('empty').hidden = true;
    return;
  }
  renderTools(list || []);
}

function renderTools(list) {
  $('skeleton').hidden = true;
  const rows = listedTools(list);
  const host = $('tools');
  const attention = $('attention-count');
  if (rows.length === 0) {
    host.replaceChildren();
    $('empty').hidden = false;
    attention.hidden = true;
  } else {
    $('empty').hidden = true;
    host.replaceChildren(...rows.map(toolRow));
    const text = attentionText(rows.filter((r) => r.state.tone === 'amber').length);
    attention.hidden = text == null;
    attention.textContent = text ?? '';
  }
  page.updateScrollHint();
}

const DOT_CLASS = { green: 'dot-green', amber: 'dot-amber', grey: 'dot-grey' };

function toolRow({ tool, id, state }) {
  const name = displayName(tool);
  const flip = page.flips.get(id);
  const pending = !!flip;
  const attention = state.tone === 'amber' && !pending;
  let control = null;
  if (state.toggle === 'on' || state.toggle === 'off') {
    const on = state.toggle === 'on';
    control = el('button', { type: 'button', class: 'switch', role: 'switch', 'aria-checked': on ? 'true' : 'false',
      'aria-label': `${on ? 'Disconnect' : 'Connect'} ${name}`, disabled: pending });
    control.addEventListener('click', () => flipTool(id, state.toggle));
  } else if (state.actionVerb) {
    control = el('button', { type: 'button', class: state.destructive ? 'action-pill destructive' : 'action-pill',
      'aria-label': `${state.actionVerb} for ${name}` }, state.actionVerb);
    control.addEventListener('click', () => { Promise.resolve(ipc.openDrift(id)).catch(() => {}); });
  }
  return el('div', { class: 'tool-row', role: 'listitem', tabindex: '-1', 'data-id': id,
    'data-pending': pending ? 'true' : 'false' },
  glyph(iconFor(id), { class: 'tool-icon' }),
  el('span', { class: `status-dot ${DOT_CLASS[state.tone] ?? 'dot-none'}`, 'aria-hidden': 'true' }),
  el('span', { class: 'tool-text' },
    el('span', { class: 'tool-name' }, name),
    el('span', { class: `tool-status${attention ? ' attention' : ''}${pending ? ' pending' : ''}` }, pending ? (flip.pendingLabel || 'Working…') : state.label)),
  control);
}

async function flipTool(id, toggle) {
  if (page.flips.has(id)) return;
  const plan = planFlip(toggle);
  page.flips.set(id, { pendingLabel: plan.pendingLabel });
  renderTools(shownToolList() || []);
  let result;
  try {
    await (plan.op === 'disconnect' ? ipc.disconnect(id) : ipc.connect(id));
    result = { ok: true };
  } catch (error) {
    result = { ok: false, error };
  }
  page.flips.delete(id);
  if (resolveOutcome(plan.op, result).kind === 'drift') {
    Promise.resolve(ipc.openDrift(id)).catch(() => {});
  }
  await refresh();
}

function rows() {
  return [...$('tools').querySelectorAll('.tool-row')];
}

function focusRow(row) {
  if (!row) return;
  row.focus({ preventScroll: true });
  row.scrollIntoView({ block: 'nearest' });
}

function focusFirstRow() {
  focusRow(rows()[0]);
}

function onKeydown(e) {
  if (isEscape(e)) {
    e.preventDefault();
    Promise.resolve(ipc.popoverHide()).catch(() => {});
    return;
  }
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const all = rows();
    if (all.length === 0) return;
    const current = all.findIndex((r) => r.contains(document.activeElement));
    const step = e.key === 'ArrowDown' ? 1 : -1;
    let next;
    if (current < 0) next = step > 0 ? 0 : all.length - 1;
    else next = (current + step + all.length) % all.length;
    focusRow(all[next]);
    return;
  }
  if (e.key === ' ') {
    const target = document.activeElement;
    if (target?.getAttribute?.('role') === 'switch') {
      e.preventDefault();
      if (!target.disabled) target.click();
    } else if (target?.classList?.contains('tool-row')) {
      const sw = target.querySelector('[role="switch"]');
      if (sw && !sw.disabled) {
        e.preventDefault();
        sw.click();
      }
    }
  }
}

function wireScrollButton() {
  const area = $('cp-scroll');
  const button = $('cp-more');
  const update = () => {
    button.hidden = !scrollButtonShown(area.scrollTop, area.clientHeight, area.scrollHeight);
  };
  area.addEventListener('scroll', update, { passive: true });
  button.addEventListener('click', () => {
    area.scrollBy({ top: Math.round(area.clientHeight * 0.7), behavior: 'smooth' });
  });
  update();
  return update;
}
