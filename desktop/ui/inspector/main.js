// The activity inspector: recent routes with their routing detail (paging
// back through the whole history, filtered by status and day), spend and
// savings with the last 30 days as a chart and a table, the export, and
// today's split by tier, polled every 3 s while Live is on.
import { el, svg } from '../shared/element.js';
import { errMessage, formatErr, readFailure } from '../shared/error-text.js';
import { invoke, listen, currentWindow } from '../shared/bridge-call.js';
import { isEscape, stepIndex, redrawKeepingFocus } from '../shared/keyboard.js';
import { toolMark } from '../shared/tool-mark.js';
import { viewScope } from '../shared/view-scope.js';
import { readOrder } from '../shared/read-order.js';
import { CHOOSING_WHERE_TO_SAVE } from '../shared/save-dialog.js';
import { keepPlace, placeOf } from '../shared/page-place.js';
import { tiersRead } from '../shared/tier-names.js';
import {
  barRows, dayLabel, emptyListText, otherDayLabel, flagshipRow, fmtConfidence, fmtCount, fmtLatency, fmtTime, fmtUsd,
  fmtUsdSigned, hasTrafficToday, listTitle, rationaleText, recentTokens, refreshStatus, ringGradient, ringSegments, share,
  sortedByFraction, tierColor, tierLabelOf, toolSpendRows, USAGE_MARK, usageNoteText,
} from './formats.js';
import { CHART, SPEND_DAYS, chartBars, chartSummary, exportRange, tableRows } from './spend-days.js';
import { attachNotifications, loadNotifications } from './notifications.js';

export const POLL_INTERVAL_MS = 3000;
export const ACTIVITY_LIMIT = 50;
export const EVENT_ACTIVITY_PUSHED = 'vorn://activity-pushed';
const TABS = ['activity', 'spend', 'by-tier', 'notifications'];

const state = {
  activeTab: 'activity',
  entries: [],
  selectedId: null,
  // The row that holds the list's one tab stop.
  focusId: null,
  detail: null,
  detailLoading: false,
  detailError: null,
  spend: null,
  // Which entries the list shows: the newest page, or `cursors` pages back
  // (each the id the page before it ended at), of every request or the
  // errors, of every day or one.
  cursors: [],
  errorsOnly: false,
  day: '',
  // The last 30 local days, read while the spend tab shows.
  days: null,
  daysError: null,
  tiersById: new Map(),
  live: false,
  pollTimer: null,
  unlistenActivity: null,
  keydownHandler: null,
  loaded: false,
  // The filter and page (listKey) of the entries shown.
  listShown: null,
  standalone: false,
};

const scope = viewScope();
const $ = (id) => document.getElementById(id);
// Every command goes through here: its answer is dropped once the view is gone.
const call = (cmd, args) => scope.keep(invoke(cmd, args));
// The list (with the spend and tiers read beside it), the 30 days and the
// detail each apply only the answer of their newest read.
const reads = { list: readOrder(), days: readOrder(), detail: readOrder() };

export async function mount(_root, options = {}) {
  const visit = scope.enter();
  state.standalone = !!options.standalone;
  for (const tab of document.querySelectorAll('.inspector-tab')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  $('activity-refresh').addEventListener('click', () => fetchAll(false));
  $('live-toggle').addEventListener('change', (e) => setLive(e.target.checked));
  $('activity-list').addEventListener('click', onListClick);
  $('activity-list').addEventListener('keydown', onListKey);
  $('activity-list').addEventListener('focusin', onListFocus);
  $('activity-status').addEventListener('change', (e) => setFilter({ errorsOnly: e.target.value === 'error' }));
  $('activity-day').addEventListener('change', (e) => {
    // Where the field is plain text, only a whole date filters.
    if (e.target.value === '' || /^\d{4}-\d\d-\d\d$/.test(e.target.value)) setFilter({ day: e.target.value });
  });
  $('activity-day-clear').addEventListener('click', () => setFilter({ day: '' }));
  $('activity-older').addEventListener('click', () => turnPage(+1));
  $('activity-newer').addEventListener('click', () => turnPage(-1));
  $('export-open').addEventListener('click', openExport);
  attachNotifications(document.querySelector('.inspector-tab-panel[data-tab="notifications"]'));
  $('export-form').addEventListener('submit', checkExport);
  state.keydownHandler = onKeydown;
  document.addEventListener('keydown', state.keydownHandler);

  // The tab asked in the address (the tray opens the notifications so),
  // else the activity.
  const asked = placeOf('tab');
  switchTab(TABS.includes(asked) ? asked : 'activity');
  await fetchAll(true);
  if (!scope.lasts(visit)) return;
  const off = await listen(EVENT_ACTIVITY_PUSHED, () => { if (state.live) fetchAll(false); });
  if (!scope.lasts(visit)) {
    dropUnlisten(off);
    return;
  }
  state.unlistenActivity = off;
  setLive(true);
}

export function unmount() {
  scope.leave();
  // A detail still being read is dropped with the view: the next visit
  // starts without a selection rather than wait for it.
  if (state.detailLoading) {
    state.selectedId = null;
    state.detailLoading = false;
  }
  clearInterval(state.pollTimer);
  state.pollTimer = null;
  dropUnlisten(state.unlistenActivity);
  state.unlistenActivity = null;
  if (state.keydownHandler) document.removeEventListener('keydown', state.keydownHandler);
  state.keydownHandler = null;
}

function dropUnlisten(off) {
  try {
    if (typeof off === 'function') Promise.resolve(off()).catch(() => {});
  } catch { /* an unlisten that fails changes nothing */ }
}

function onKeydown(e) {
  if ((e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R')) {
    e.preventDefault();
    fetchAll(false);
  } else if (isEscape(e) && state.standalone) {
    const win = currentWindow();
    if (win && typeof win.close === 'function') {
      try { Promise.resolve(win.close()).catch(() => {}); } catch { /* window stays */ }
    }
  }
}

function setLive(on) {
  state.live = !!on;
  const box = $('live-toggle');
  if (box) box.checked = state.live;
  const dot = $('live-dot');
  if (dot) dot.dataset.state = state.live ? 'on' : 'off';
  clearInterval(state.pollTimer);
  state.pollTimer = state.live ? setInterval(() => fetchAll(false), POLL_INTERVAL_MS) : null;
}

const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

// What the list asks for: the newest 50, or a page back, filtered.
export function listArgs() {
  const args = { limit: ACTIVITY_LIMIT };
  const before = state.cursors[state.cursors.length - 1];
  if (before) args.before = before;
  if (state.errorsOnly) args.errorsOnly = true;
  if (state.day) args.day = state.day;
  return args;
}

const listView = () => ({ errorsOnly: state.errorsOnly, day: state.day, back: state.cursors.length });
const listKey = () => JSON.stringify([state.errorsOnly, state.day, state.cursors]);

function setFilter(change) {
  Object.assign(state, change);
  state.cursors = [];
  fetchAll(false);
}

function turnPage(step) {
  if (step > 0) {
    // A page back starts where the list of the current choice ends, once it is shown.
    if (state.listShown !== listKey() || state.entries.length < ACTIVITY_LIMIT) return;
    state.cursors.push(state.entries[0]?.summary?.id);
  } else {
    if (state.cursors.length === 0) return;
    state.cursors.pop();
  }
  fetchAll(false);
}

export async function fetchAll(initial) {
  if (initial) setText('status-line', 'Loading…');
  if (state.activeTab === 'spend') fetchDays();
  const newest = reads.list.ask();
  const asked = listKey();
  const [activity, spend, tiers] = await Promise.all([
    settle(call('list_activity', listArgs())),
    settle(call('get_spend')),
    settle(call('list_tiers')),
  ]);
  // The answer of an earlier choice or poll is not the list asked for now.
  if (!newest()) return;
  const activityOk = activity.ok && Array.isArray(activity.value);
  if (activityOk) {
    state.entries = activity.value;
    state.listShown = asked;
    if (state.selectedId != null && !state.entries.some((e) => e?.summary?.id === state.selectedId)) {
      state.selectedId = null;
      state.detail = null;
      state.detailError = null;
      state.detailLoading = false;
    }
  } else if (initial || state.entries.length === 0) {
    state.entries = [];
  }
  if (spend.ok) state.spend = spend.value;
  else if (initial) state.spend = null;
  // The service's names for its tiers, else this computer's copy of them.
  const tierList = tiersRead(tiers);
  if (tiers.ok || tierList.length > 0) state.tiersById = new Map(tierList.map((t) => [t.id, t]));
  state.loaded = true;
  const failures = [
    { label: 'activity', failed: !activityOk, error: activity.ok ? 'not a list' : activity.error },
    { label: 'spend', failed: !spend.ok, error: spend.error },
    { label: 'tiers', failed: !tiers.ok, error: tiers.error },
  ];
  for (const f of failures) if (f.failed) console.error(`${f.label} read failed:`, formatErr(f.error));
  showRefresh(refreshStatus(failures, new Date()));
  renderCounters();
  drawActiveTab();
  renderDetail();
}

// The footer's line, and its dot in the same tone (green only when all
// was read).
function showRefresh({ text, tone }) {
  setText('status-line', text);
  const dot = $('status-dot');
  if (dot) dot.className = `dot ${tone === 'ok' ? '' : tone}`.trim();
}

function setText(id, text) {
  const node = $(id);
  if (node) node.textContent = text;
}

function renderCounters() {
  setText('pane-counter', `${fmtUsd(state.spend?.today_usd ?? 0)} today`);
  const { tokensIn, tokensOut } = recentTokens(state.entries, Date.now());
  setText('tokens-in', `↑ ${fmtCount(tokensIn)} tk`);
  setText('tokens-out', `↓ ${fmtCount(tokensOut)} tk`);
}

function switchTab(tab) {
  if (!TABS.includes(tab)) return;
  state.activeTab = tab;
  keepPlace({ tab });
  for (const t of document.querySelectorAll('.inspector-tab')) {
    t.setAttribute('aria-selected', t.dataset.tab === tab ? 'true' : 'false');
  }
  for (const p of document.querySelectorAll('.inspector-tab-panel')) p.hidden = p.dataset.tab !== tab;
  drawActiveTab();
  if (tab === 'spend' && state.loaded) fetchDays();
  if (tab === 'notifications') loadNotifications();
}

function drawActiveTab() {
  if (state.activeTab === 'spend') renderSpend();
  else if (state.activeTab === 'by-tier') renderByTier();
  else renderActivityList();
}

function renderActivityList() {
  const list = $('activity-list');
  if (!list) return;
  renderListControls();
  if (!state.loaded) {
    list.replaceChildren(placeholderOption('Loading…'));
    return;
  }
  if (state.entries.length === 0) {
    list.replaceChildren(placeholderOption(emptyListText(listView())));
    return;
  }
  const stop = stopId();
  // Rows are drawn anew at every refresh; the one that had the focus has it again.
  redrawKeepingFocus(() => list.replaceChildren(...state.entries.map((entry) => activityRow(entry, stop))),
    (node) => node.closest?.('#activity-list .activity-row')?.dataset.id ?? null,
    (id) => rowOf(id) ?? rowOf(stop));
}

function renderListControls() {
  setText('pane-title', listTitle(listView()));
  const status = $('activity-status');
  if (status) status.value = state.errorsOnly ? 'error' : 'all';
  const day = $('activity-day');
  if (day && day.value !== state.day) day.value = state.day;
  const clear = $('activity-day-clear');
  if (clear) clear.hidden = !state.day;
  const older = $('activity-older');
  if (older) older.disabled = !state.loaded || state.entries.length < ACTIVITY_LIMIT;
  const newer = $('activity-newer');
  if (newer) newer.disabled = state.cursors.length === 0;
  setText('activity-page-label', state.cursors.length === 0 ? 'Newest' : `Page ${state.cursors.length + 1}`);
}

const rowIds = () => state.entries.map((e) => e?.summary?.id ?? '');
const rowOf = (id) => [...($('activity-list')?.querySelectorAll('.activity-row') ?? [])].find((r) => r.dataset.id === id);

// The list is one tab stop: the row the keyboard was last on, else the
// selected one, else the first.
function stopId() {
  const ids = rowIds();
  for (const id of [state.focusId, state.selectedId]) if (id != null && ids.includes(id)) return id;
  return ids[0] ?? null;
}

// A list box holds options only: its placeholder is one that cannot be chosen.
function placeholderOption(text) {
  return el('div', { class: 'activity-empty', id: 'activity-empty', role: 'option', 'aria-disabled': 'true' }, text);
}

function activityRow(entry, stop) {
  const s = entry?.summary || {};
  const selected = s.id != null && s.id === state.selectedId;
  const classes = ['activity-row'];
  if (selected) classes.push('activity-row-selected');
  if (Number(entry?.status_code) >= 400) classes.push('activity-row-error');
  return el('div', { class: classes.join(' '), role: 'option', 'data-id': s.id ?? '',
    'aria-selected': selected ? 'true' : 'false', tabindex: (s.id ?? '') === stop ? '0' : '-1' },
  // Another day's row reads "4 Mar 05:06:07", the day over the time.
  el('span', { class: 'ar-time' }, `${otherDayLabel(s.ts, new Date())} ${fmtTime(s.ts)}`.trim()),
  toolMark(s.tool_id, s.tool_name, 'ar-tool'),
  usageMark(entry, 'ar-note'),
  el('span', { class: 'ar-arrow' }, '→'),
  el('span', { class: 'ar-model' }, s.model_used || '—'),
  el('span', { class: 'ar-cost' }, fmtUsd(s.cost_usd)),
  el('span', { class: 'ar-latency' }, fmtLatency(s.latency_ms)),
  el('span', { class: 'ar-chevron', 'aria-hidden': 'true' }, '▸'));
}

// Says that an entry's tokens and cost were not read, so its zeros are not
// true ones; the note says why. Nothing for an entry whose usage was read.
function usageMark(entry, cls) {
  const note = usageNoteText(entry?.usage_note);
  return note ? el('span', { class: `usage-mark ${cls}`, title: note }, USAGE_MARK) : null;
}

function onListClick(e) {
  const row = e.target.closest('.activity-row');
  if (row) selectActivity(row.dataset.id);
}

// The arrow keys, Home and End move among the rows; Enter or Space opens the
// detail of the row that has the focus.
function onListKey(e) {
  const rows = [...e.currentTarget.querySelectorAll('.activity-row')];
  const at = rows.indexOf(e.target.closest?.('.activity-row'));
  if (at < 0) return;
  const next = stepIndex(e, at, rows.length);
  if (next !== null) {
    e.preventDefault();
    rows[next].focus();
    rows[next].scrollIntoView({ block: 'nearest' });
  } else if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    selectActivity(rows[at].dataset.id);
  }
}

// The row that takes the focus, by keys or by the pointer, holds the stop.
function onListFocus(e) {
  const row = e.target.closest?.('.activity-row');
  if (!row) return;
  state.focusId = row.dataset.id;
  for (const r of e.currentTarget.querySelectorAll('.activity-row')) r.tabIndex = r === row ? 0 : -1;
}

async function selectActivity(id) {
  if (!id || id === state.selectedId) return;
  state.selectedId = id;
  state.detail = null;
  state.detailError = null;
  state.detailLoading = true;
  renderActivityList();
  renderDetail();
  const newest = reads.detail.ask();
  try {
    const detail = await call('get_activity_detail', { id });
    if (!newest() || state.selectedId !== id) return;
    state.detail = detail;
  } catch (err) {
    if (!newest() || state.selectedId !== id) return;
    console.error('get_activity_detail failed:', formatErr(err));
    state.detail = null;
    state.detailError = readFailure(err);
  }
  state.detailLoading = false;
  renderDetail();
}

function renderDetail() {
  const pane = $('detail-pane');
  if (!pane) return;
  const placeholder = (text, cls = 'detail-placeholder') => pane.replaceChildren(el('p', { class: cls }, text));
  if (state.selectedId == null) return placeholder('Select a request on the left to see why Vorn picked the model it did.', 'detail-placeholder detail-none');
  if (state.detailLoading) return placeholder('Loading detail…');
  if (state.detailError != null) return placeholder(`Failed to load: ${state.detailError}`, 'detail-placeholder detail-error');
  const d = state.detail;
  if (!d || !d.entry) return placeholder('No detail available.');
  pane.replaceChildren(...detailNodes(d).flat().filter(Boolean));
}

function detailNodes(d) {
  const entry = d.entry;
  const s = entry.summary || {};
  const rows = [];
  if (d.classifier_category) {
    rows.push(['Classified as', d.classifier_confidence == null ? d.classifier_category
      : `${d.classifier_category} (confidence ${fmtConfidence(d.classifier_confidence)})`]);
  }
  rows.push(['Tier selected', tierLabelOf(s.tier_used, state.tiersById)]);
  if (entry.requested_model && entry.sent_model && entry.requested_model !== entry.sent_model) {
    rows.push(['Model requested', entry.requested_model], ['Model sent', entry.sent_model]);
  }
  const engines = Array.isArray(d.engines_applied) ? d.engines_applied : [];
  if (engines.length > 0) rows.push(['Engines applied', engines.join(', ')]);
  const candidates = Array.isArray(d.candidates_considered) ? d.candidates_considered : [];
  if (candidates.length > 0) rows.push(['Candidates considered', candidatePills(candidates, s.model_used)]);
  rows.push(['Picked', `${s.model_used || '—'} (cost ${fmtUsd(s.cost_usd)})`]);
  if (d.cost_vs_flagship_usd != null) {
    const f = flagshipRow(entry, d);
    rows.push([f.key, f.value]);
  }
  const note = usageNoteText(entry.usage_note);
  const count = (n) => (n == null ? '—' : String(n));
  const status = entry.status_code ? String(entry.status_code) : '—';
  const latency = s.latency_ms == null ? '—ms' : `${s.latency_ms}ms`;
  return [
    el('div', { class: 'detail-banner' },
      el('span', { class: 'detail-time' }, fmtTime(s.ts)),
      toolMark(s.tool_id, s.tool_name, 'detail-tool'),
      el('span', { class: 'detail-arrow' }, '→'),
      el('span', { class: 'detail-model' }, s.model_used || '—')),
    el('h3', { class: 'detail-heading' }, 'Why this model?'),
    el('dl', { class: 'detail-kv' }, rows.map(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])),
    d.rationale ? [el('h3', { class: 'detail-heading' }, 'Why'),
      el('p', { class: 'detail-rationale' }, rationaleText(d.rationale, state.tiersById))] : null,
    el('div', { class: 'detail-meta' },
      note ? usageMark(entry, 'detail-note-mark') : el('span', {}, `tokens ${count(entry.tokens_in)}→${count(entry.tokens_out)}`),
      el('span', {}, `status ${status}`),
      el('span', {}, `latency ${latency}`)),
    note ? el('p', { class: 'detail-note' }, `${note}, so its tokens and cost show as 0.`) : null,
    entry.error_message ? el('p', { class: 'detail-error-line' }, entry.error_message) : null,
  ];
}

function candidatePills(candidates, picked) {
  const nodes = [];
  candidates.forEach((c, i) => {
    if (i > 0) nodes.push(', ');
    nodes.push(el('span', { class: c === picked ? 'cand-pill cand-picked' : 'cand-pill' }, c));
  });
  return nodes;
}

// Widths and colours come from the clamped geometry and the fixed colour table.
function styled(node, props) {
  for (const [prop, value] of Object.entries(props)) node.style.setProperty(prop, value);
  return node;
}

function renderSpend() {
  const s = state.spend || {};
  setText('spend-today-usd', fmtUsd(s.today_usd ?? 0));
  setText('spend-today-count', fmtCount(s.today_count ?? 0));
  setText('spend-today-savings', fmtUsdSigned(s.savings_today_usd ?? 0));
  setText('spend-month-usd', fmtUsd(s.month_usd ?? 0));
  setText('spend-month-count', fmtCount(s.month_count ?? 0));
  setText('spend-month-savings', fmtUsdSigned(s.savings_month_usd ?? 0));
  renderDays();
  renderTools();
  const bars = $('spend-bars');
  if (!bars) return;
  if (!hasTrafficToday(state.spend)) {
    bars.replaceChildren(el('p', { class: 'empty-line' }, 'No traffic yet today.'));
    return;
  }
  bars.replaceChildren(...barRows(s.by_tier_today).map((r) =>
    el('div', { class: 'bar-row' },
      el('div', { class: 'bar-label' }, tierLabelOf(r.tier, state.tiersById)),
      el('div', { class: 'bar-col' },
        el('div', { class: 'bar-track' },
          styled(el('div', { class: 'bar-fill' }), { width: r.width, background: tierColor(r.tier) })),
        el('div', { class: 'bar-sub' }, `${fmtCount(r.count)} req · ${fmtUsd(r.spend)} · ${r.percent}`)))));
}

// Today's and the month's spend of each tool, as a table.
function renderTools() {
  const box = $('spend-tools');
  if (!box) return;
  const rows = toolSpendRows(state.spend?.by_tool);
  if (rows.length === 0) {
    box.replaceChildren(el('p', { class: 'empty-line' }, 'No traffic yet this month.'));
    return;
  }
  box.replaceChildren(el('table', { class: 'spend-table spend-tools-table', 'aria-labelledby': 'spend-tools-title' },
    el('thead', {}, el('tr', {},
      el('th', { scope: 'col' }, 'Tool'), el('th', { scope: 'col' }, 'Today'), el('th', { scope: 'col' }, 'This month'))),
    el('tbody', {}, rows.map((r) => el('tr', { 'data-tool': r.id ?? '' },
      el('th', { scope: 'row' }, r.id ? toolMark(r.id, r.name) : 'No known tool'),
      el('td', {}, r.today), el('td', {}, r.month))))));
}

async function fetchDays() {
  const newest = reads.days.ask();
  const read = await settle(call('get_spend_days', { days: SPEND_DAYS }));
  if (!newest()) return;
  if (read.ok && Array.isArray(read.value)) {
    state.days = read.value;
    state.daysError = null;
  } else if (!read.ok) {
    state.daysError = readFailure(read.error) || 'unknown';
  }
  if (state.activeTab === 'spend') renderDays();
}

const round = (n) => Math.round(n * 100) / 100;

function renderDays() {
  const figure = $('spend-chart');
  const table = $('spend-table');
  if (!figure || !table) return;
  if (state.days == null) {
    figure.replaceChildren(el('p', { class: 'empty-line' }, state.daysError ? `Spend by day unavailable: ${state.daysError}` : 'Loading…'));
    table.replaceChildren();
    return;
  }
  const chart = chartBars(state.days, Math.round(figure.clientWidth) || CHART.width);
  figure.replaceChildren(
    svg('svg', { class: 'spend-chart-svg', viewBox: `0 0 ${chart.width} ${CHART.height}`, role: 'img',
      'aria-label': chartSummary(state.days) },
    chart.gridlines.map((g) => [
      svg('line', { class: 'chart-grid', x1: CHART.left, x2: chart.width - CHART.right, y1: round(g.y), y2: round(g.y) }),
      svg('text', { class: 'chart-axis', x: CHART.left - 6, y: round(g.y + 4), 'text-anchor': 'end' }, g.label)]),
    chart.bars.map((b) => svg('g', { class: 'chart-day', 'data-day': b.day ?? '' },
      svg('title', {}, `${dayLabel(b.day)}: ${fmtUsd(b.total)}`),
      b.segments.map((seg) => svg('rect', { class: 'chart-bar', x: round(b.x), y: round(seg.y), width: round(b.width),
        height: round(Math.max(seg.height, 0.5)), fill: seg.color, 'data-tier': seg.tier })))),
    chart.labels.map((l) => svg('text', { class: 'chart-axis', x: round(l.x), y: CHART.height - 8,
      'text-anchor': 'middle' }, l.text))),
    el('figcaption', { class: 'chart-legend' }, chart.tiers.map((tier) => el('span', { class: 'chart-key' },
      styled(el('span', { class: 'chart-swatch', 'aria-hidden': 'true' }), { background: tierColor(tier) }),
      tierLabelOf(tier, state.tiersById)))),
  );
  const rows = tableRows(state.days, chart.tiers);
  table.replaceChildren(el('table', { class: 'spend-table' },
    el('caption', { class: 'visually-hidden' }, 'Spend per day, oldest first'),
    el('thead', {}, el('tr', {},
      el('th', { scope: 'col' }, 'Day'), el('th', { scope: 'col' }, 'Requests'), el('th', { scope: 'col' }, 'Spent'),
      chart.tiers.map((t) => el('th', { scope: 'col' }, tierLabelOf(t, state.tiersById))),
      el('th', { scope: 'col' }, 'Saved vs flagship'))),
    el('tbody', {}, rows.map((r) => el('tr', {},
      el('th', { scope: 'row' }, r.day), el('td', {}, r.requests), el('td', {}, r.spend),
      r.tiers.map((v) => el('td', {}, v)), el('td', {}, r.saved))))));
}

function openExport() {
  const dialog = $('export-dialog');
  if (!dialog || typeof dialog.showModal !== 'function') return;
  const days = state.days ?? [];
  const today = state.spend?.day ?? '';
  $('export-from').value = days[0]?.day ?? today;
  $('export-to').value = days[days.length - 1]?.day ?? today;
  setText('export-error', '');
  dialog.returnValue = '';
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'export') runExport($('export-from').value, $('export-to').value);
  }, { once: true });
  dialog.showModal();
}

// The dialog stays open while its days do not make a range.
function checkExport(e) {
  if (e.submitter?.value !== 'export') return;
  const range = exportRange($('export-from').value, $('export-to').value);
  if (range.error) {
    e.preventDefault();
    setText('export-error', range.error);
  }
}

async function runExport(from, to) {
  setText('export-status', CHOOSING_WHERE_TO_SAVE);
  try {
    const path = await call('export_activity_csv', { fromDay: from, toDay: to });
    setText('export-status', path ? `Exported ${dayLabel(from)} to ${dayLabel(to)} to ${path}` : '');
  } catch (err) {
    console.error('export_activity_csv failed:', formatErr(err));
    setText('export-status', `Export failed: ${errMessage(err) || 'unknown'}`);
  }
}

function renderByTier() {
  setText('pie-count', fmtCount(state.spend?.today_count ?? 0));
  const pie = $('pie');
  const list = $('bytier-list');
  if (!pie || !list) return;
  if (!hasTrafficToday(state.spend)) {
    pie.style.background = 'var(--bg-elev)';
    list.replaceChildren(el('p', { class: 'empty-line' }, 'No traffic yet today.'));
    return;
  }
  const slices = sortedByFraction(state.spend.by_tier_today);
  pie.style.background = ringGradient(ringSegments(slices));
  list.replaceChildren(...slices.map((slice) =>
    el('div', { class: 'bytier-row' },
      styled(el('span', { class: 'bytier-swatch' }), { background: tierColor(slice?.tier) }),
      el('span', { class: 'bytier-name' }, tierLabelOf(slice?.tier, state.tiersById)),
      el('span', { class: 'bytier-num' }, `${fmtCount(slice?.count)} req`),
      el('span', { class: 'bytier-num' }, fmtUsd(slice?.spend_usd)),
      el('span', { class: 'bytier-num' }, `${(share(slice?.fraction) * 100).toFixed(1)}%`))));
}
