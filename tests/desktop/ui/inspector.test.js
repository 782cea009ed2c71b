// The activity inspector in the bare host and in its own window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, START, deferred, openView, texts } from './views.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const entry = (id, over = {}, summary = {}) => ({
  summary: { id, tool_id: 'codex', model_used: 'gpt-5-mini', tier_used: 'vorn-fast', cost_usd: 0.0042,
    latency_ms: 245, ts: new Date(START.getTime() - 30_000).toISOString(), ...summary },
  tokens_in: 120, tokens_out: 30, status_code: 200, error_message: null, ...over,
});
const ENTRIES = [
  entry('01A', {}, { tool_id: null, model_used: HOSTILE[0] }),
  entry('01B', { status_code: 429, error_message: HOSTILE[1] }, { tier_used: 'pinned-x' }),
  entry('01C', { status_code: 0 }, { tier_used: 'mystery', cost_usd: 0 }),
];
const SPEND = { today_usd: 1.5, month_usd: 12.25, today_count: 1247, month_count: 5000, savings_today_usd: 0,
  savings_month_usd: -0.5, by_tier_today: [
    { tier: 'vorn-fast', count: 3, spend_usd: 0.2, fraction: 0.25 },
    { tier: 'vorn-auto', count: 9, spend_usd: 1.3, fraction: 0.75 }] };
// The service's names for its tiers, one of them unlike the usual: the view
// shows them as they come.
const TIERS = [{ id: 'vorn-fast', label: 'Quick Track', description: '', recommended: false },
  { id: 'vorn-auto', label: 'Compass', description: '', recommended: true }];
const DETAIL = {
  entry: ENTRIES[1], classifier_category: 'code', classifier_confidence: 0.873, engines_applied: ['cache', HOSTILE[2]],
  candidates_considered: ['gpt-5-mini', 'claude-x'], rationale: HOSTILE[3], cost_vs_flagship_usd: 1.25,
  baseline_flagship_model: 'claude-opus-4-6',
};
const answers = () => ({
  list_activity: { value: ENTRIES }, get_spend: { value: SPEND }, list_tiers: { value: TIERS },
  get_activity_detail: { value: DETAIL },
});
const reads = (bridge) => ['list_activity', 'get_spend', 'list_tiers'].map((c) => bridge.calls(c).length);

test('rows, detail and polling, in both hosts; Escape closes only the own window', async () => {
  for (const where of ['host', 'page']) {
    const p = await openView(ui, 'inspector', { where, answers: answers(), viewport: { width: 820, height: 560 } });
    const { page, bridge } = p;
    await p.settle();
    assert.deepEqual(bridge.calls('list_activity')[0].args, { limit: 50 });
    assert.deepEqual(await texts(page, '.ar-tool'), ['—', 'codex', 'codex']);
    assert.deepEqual(await texts(page, '.ar-model'), [HOSTILE[0], 'gpt-5-mini', 'gpt-5-mini']);
    assert.deepEqual(await texts(page, '.ar-cost'), ['$0.0042', '$0.0042', '$0.00']);
    assert.equal(await page.locator('.activity-row-error').count(), 1);
    assert.equal(await page.locator('#pane-counter').textContent(), '$1.50 today');
    assert.equal(await page.locator('#tokens-in').textContent(), '↑ 360 tk');
    assert.match(await page.locator('#status-line').textContent(), /^Updated at \d\d:\d\d:\d\d$/);
    assert.equal(await page.locator('#status-dot').getAttribute('class'), 'dot');
    assert.equal(await page.locator('#live-dot').getAttribute('data-state'), 'on');

    await page.locator('.activity-row[data-id="01B"]').click();
    await p.settle();
    const kv = await texts(page, '.detail-kv dt');
    assert.deepEqual(kv, ['Classified as', 'Tier selected', 'Engines applied', 'Candidates considered', 'Picked',
      'Cost vs flagship (claude-opus-4-6 @ $1.25)']);
    assert.deepEqual(await texts(page, '.detail-kv dd'), ['code (confidence 0.87)', 'Pinned: x',
      `cache, ${HOSTILE[2]}`, 'gpt-5-mini, claude-x', 'gpt-5-mini (cost $0.0042)', 'saved $1.25']);
    assert.deepEqual(await texts(page, '.cand-picked'), ['gpt-5-mini']);
    assert.deepEqual(await texts(page, '.detail-meta span'), ['tokens 120→30', 'status 429', 'latency 245ms']);
    assert.equal(await page.locator('.detail-error-line').textContent(), HOSTILE[1]);
    assert.equal(await page.locator('.detail-rationale').textContent(), HOSTILE[3]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#detail-pane img, #activity-list img').count(), 0);
    if (where === 'page') await p.shot('inspector-page-820x560-detail');

    await page.locator('.activity-row[data-id="01B"]').click();
    assert.equal(bridge.calls('get_activity_detail').length, 1, 'clicking the selected row reads nothing');

    await page.clock.runFor(3000);
    await p.settle();
    assert.deepEqual(reads(bridge), [2, 2, 2], 'three reads every 3 s while Live');
    await page.locator('.live-pill').click();
    await page.clock.runFor(9000);
    assert.deepEqual(reads(bridge), [2, 2, 2], 'none while Live is off');
    await bridge.emit('vorn://activity-pushed');
    await p.settle();
    assert.deepEqual(reads(bridge), [2, 2, 2], 'the event does nothing while Live is off');
    await page.keyboard.press('Control+R');
    await p.settle();
    assert.deepEqual(reads(bridge), [3, 3, 3], 'Ctrl+R refreshes');

    await page.keyboard.press('Escape');
    await p.settle();
    assert.equal(bridge.ops('close').length, where === 'page' ? 1 : 0, `${where}: Escape`);
    if (where === 'host') {
      await page.locator('.live-pill').click();
      await page.evaluate(() => window.__viewHost.unmount());
      await page.clock.runFor(9000);
      assert.deepEqual(reads(bridge), [3, 3, 3], 'none after unmount');
    }
    p.assertClean();
    await p.close();
  }
});

test('first-refresh failures, partial status, a dropped selection and a stale detail', async () => {
  const p = await openView(ui, 'inspector', { answers: {
    list_activity: { error: { code: 'internal', message: 'error sending request' } },
    get_spend: { error: { code: 'busy', message: '' } },
    list_tiers: { reject: 'page bridge unavailable' },
  } });
  const { page, bridge } = p;
  await p.settle();
  assert.equal(await page.locator('#activity-list').textContent(),
    'No routing activity yet. Send a request through a wired tool and it will show up here.');
  assert.equal(await page.locator('#status-line').textContent(),
    'Nothing could be updated: error sending request; busy; page bridge unavailable');
  // Beside it the dot is no longer green.
  assert.equal(await page.locator('#status-dot').getAttribute('class'), 'dot err');
  await page.locator('.inspector-tab[data-tab="spend"]').click();
  assert.deepEqual(await texts(page, '.spend-value'), ['$0.00', '0', '+$0.00', '$0.00', '0', '+$0.00']);

  for (const [cmd, a] of Object.entries(answers())) bridge.answer(cmd, a);
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.deepEqual(await texts(page, '.spend-value'), ['$1.50', '1,247', '+$0.00', '$12.25', '5,000', '\u2212$0.50']);
  assert.deepEqual(await texts(page, '.bar-label'), ['Compass', 'Quick Track']);
  assert.deepEqual(await page.locator('.bar-fill').evaluateAll((n) => n.map((x) => x.style.width)), ['100%', '33.3%']);
  await p.shot('inspector-host-960x680-spend');
  await page.locator('.inspector-tab[data-tab="by-tier"]').click();
  assert.match(await page.locator('#pie').evaluate((n) => n.style.background), /conic-gradient/);
  assert.equal(await page.locator('#pie-count').textContent(), '1,247');
  await p.shot('inspector-host-960x680-by-tier');
  await page.locator('.inspector-tab[data-tab="activity"]').click();

  bridge.answer('get_spend', { error: { code: 'internal', message: 'spend down' } });
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.equal(await page.locator('#status-line').textContent(), 'Some figures could not be updated: spend down');
  assert.equal(await page.locator('#status-dot').getAttribute('class'), 'dot warn');
  assert.equal(await page.locator('#pane-counter').textContent(), '$1.50 today', 'earlier figures kept');

  // A detail answer for a row the user has left is dropped.
  const slow = deferred();
  bridge.answer('get_activity_detail', async (args) => (args.id === '01A' ? slow.promise : { value: DETAIL }));
  await page.locator('.activity-row[data-id="01A"]').click();
  assert.equal(await page.locator('#detail-pane').textContent(), 'Loading detail…');
  await page.locator('.activity-row[data-id="01B"]').click();
  await p.settle();
  slow.resolve({ error: { code: 'tool_not_found', message: 'no activity entry with id=01A' } });
  await p.settle();
  assert.equal(await page.locator('.detail-meta span').nth(1).textContent(), 'status 429');

  // The selected entry drops out of the list.
  bridge.answer('list_activity', { value: [ENTRIES[0]] });
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.equal(await page.locator('#detail-pane').textContent(),
    'Select a request on the left to see why Vorn picked the model it did.');

  bridge.answer('get_activity_detail', { value: { ...DETAIL, entry: ENTRIES[2], classifier_category: null,
    engines_applied: [], candidates_considered: [], rationale: null, cost_vs_flagship_usd: -0.5, baseline_flagship_model: null } });
  bridge.answer('list_activity', { value: ENTRIES });
  await page.locator('#activity-refresh').click();
  await p.settle();
  await page.locator('.activity-row[data-id="01C"]').click();
  await p.settle();
  assert.deepEqual(await texts(page, '.detail-kv dt'), ['Tier selected', 'Picked', 'Cost vs flagship (flagship baseline)']);
  assert.deepEqual(await texts(page, '.detail-kv dd'), ['mystery', 'gpt-5-mini (cost $0.00)', 'cost $0.50 more']);
  assert.equal(await page.locator('.detail-meta span').nth(1).textContent(), 'status —');

  bridge.answer('get_activity_detail', { error: { code: 'tool_not_found', message: 'no activity entry with id=01A' } });
  await page.locator('.activity-row[data-id="01A"]').click();
  await p.settle();
  assert.equal(await page.locator('#detail-pane').textContent(), 'Failed to load: no activity entry with id=01A');
  p.assertClean();
  await p.close();
});

// A day of the spend history: `fast` and `auto` spend, requests of both.
const spendDay = (day, fast, auto) => ({ day, count: (fast > 0) + (auto > 0), spend_usd: fast + auto,
  savings_usd: fast / 2, by_tier: [
    ...(auto > 0 ? [{ tier: 'vorn-auto', count: 1, spend_usd: auto, fraction: auto / (fast + auto) }] : []),
    ...(fast > 0 ? [{ tier: 'vorn-fast', count: 1, spend_usd: fast, fraction: fast / (fast + auto) }] : [])] });
// 30 days to 13 June 2026, one without traffic.
const DAYS = Array.from({ length: 30 }, (_, i) => {
  const day = new Date(Date.UTC(2026, 4, 15 + i)).toISOString().slice(0, 10);
  return i === 20 ? spendDay(day, 0, 0) : spendDay(day, 0.05 * (i % 7), 0.4 + 0.1 * (i % 5));
});

test('the list pages back and filters by status and day', async () => {
  // 120 entries held: the newest page, two older ones, the last short.
  const held = Array.from({ length: 120 }, (_, i) => entry(`E${String(i).padStart(3, '0')}`,
    i % 10 === 0 ? { status_code: 500 } : {}, { ts: new Date(START.getTime() - (120 - i) * 60_000).toISOString() }));
  const pageOf = (args) => {
    let list = held.filter((e) => !args.errorsOnly || e.status_code >= 400);
    if (args.before) list = list.filter((e) => e.summary.id < args.before);
    if (args.day && args.day !== '2026-06-13') list = [];
    return { value: list.slice(-args.limit) };
  };
  const p = await openView(ui, 'inspector', { answers: { ...answers(), list_activity: (args) => pageOf(args) } });
  const { page, bridge } = p;
  await p.settle();
  const lastArgs = () => bridge.calls('list_activity').at(-1).args;
  const ids = async () => page.locator('.activity-row').evaluateAll((rows) => rows.map((r) => r.dataset.id));
  assert.equal(await page.locator('#pane-title').textContent(), 'Last 50 requests');
  assert.equal(await page.locator('#activity-newer').isDisabled(), true);
  assert.equal((await ids())[0], 'E070');

  await page.locator('#activity-older').click();
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50, before: 'E070' });
  assert.deepEqual([(await ids())[0], (await ids()).at(-1)], ['E020', 'E069']);
  assert.equal(await page.locator('#pane-title').textContent(), 'Older requests, page 2');
  assert.equal(await page.locator('#activity-page-label').textContent(), 'Page 2');
  await page.locator('#activity-older').click();
  await p.settle();
  assert.equal((await ids()).length, 20);
  assert.equal(await page.locator('#activity-older').isDisabled(), true, 'a short page is the last');
  // Live polling reads the page being looked at.
  await page.clock.runFor(3000);
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50, before: 'E020' });
  await page.locator('#activity-newer').click();
  await page.locator('#activity-newer').click();
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50 });

  await page.locator('#activity-status').selectOption('error');
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50, errorsOnly: true });
  assert.equal(await page.locator('#pane-title').textContent(), 'Last 50 errors');
  assert.equal(await page.locator('.activity-row').count(), 12);
  assert.equal(await page.locator('.activity-row-error').count(), 12);

  await page.locator('#activity-day').fill('2026-06-12');
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50, errorsOnly: true, day: '2026-06-12' });
  assert.equal(await page.locator('#pane-title').textContent(), 'Errors of 12 Jun');
  assert.equal(await page.locator('#activity-list').textContent(), 'No errors on that day.');
  await p.shot('inspector-host-960x680-filtered');
  await page.locator('#activity-day-clear').click();
  await page.locator('#activity-status').selectOption('all');
  await p.settle();
  assert.deepEqual(lastArgs(), { limit: 50 });
  assert.equal(await page.locator('#activity-day-clear').isHidden(), true);
  p.assertClean();
  await p.close();
});

test('the last 30 days: a chart with its tiers, its table, and the export', async () => {
  const p = await openView(ui, 'inspector', { answers: { ...answers(), get_spend: { value: { ...SPEND, day: '2026-06-13' } },
    get_spend_days: { value: DAYS }, export_activity_csv: { value: '/home/u/Downloads/vorn-activity.csv' } },
  viewport: { width: 960, height: 900 } });
  const { page, bridge } = p;
  await p.settle();
  assert.equal(bridge.calls('get_spend_days').length, 0, 'read only when the tab shows');
  await page.locator('.inspector-tab[data-tab="spend"]').click();
  await p.settle();
  assert.deepEqual(bridge.calls('get_spend_days')[0].args, { days: 30 });
  assert.equal(await page.locator('.chart-day').count(), 30);
  assert.equal(await page.locator('.chart-day[data-day="2026-06-04"] rect').count(), 0, 'a day without traffic');
  const stack = await page.locator('.chart-day[data-day="2026-06-13"] rect').evaluateAll((rects) => rects.map((r) => ({
    tier: r.dataset.tier, fill: r.getAttribute('fill'), y: Number(r.getAttribute('y')), h: Number(r.getAttribute('height')) })));
  assert.deepEqual(stack.map((s) => [s.tier, s.fill]), [['vorn-fast', '#34c759'], ['vorn-auto', '#ff9f0a']]);
  assert.ok(Math.abs(stack[1].y + stack[1].h - stack[0].y) < 0.02, 'the tiers stack');
  assert.equal(await page.locator('.spend-chart-svg').getAttribute('aria-label'),
    'Spend per day, 15 May to 13 Jun: $21.55 in all; the most, $1.05, on 3 Jun.');
  assert.deepEqual(await texts(page, '.chart-key'), ['Quick Track', 'Compass']);
  await p.shot('inspector-host-960x900-spend-30-days');

  // The table holds the same numbers, for the keyboard and a screen reader.
  await page.locator('#spend-table-toggle > summary').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.spend-table tbody tr').count(), 30);
  assert.deepEqual(await texts(page, '.spend-table thead th'), ['Day', 'Requests', 'Spent', 'Quick Track',
    'Compass', 'Saved vs flagship']);
  assert.deepEqual(await texts(page, '.spend-table tbody tr:last-child > *'),
    ['13 Jun', '2', '$0.85', '$0.05', '$0.80', '$0.03']);
  await p.shot('inspector-host-960x900-spend-table');

  // Export: the chart's days by default; a range backwards is refused in place.
  await page.locator('#export-open').click();
  assert.equal(await page.locator('#export-from').inputValue(), '2026-05-15');
  assert.equal(await page.locator('#export-to').inputValue(), '2026-06-13');
  await page.locator('#export-from').fill('2026-06-14');
  await page.locator('#export-confirm').click();
  assert.equal(await page.locator('#export-error').textContent(), 'The first day comes after the last.');
  assert.equal(await page.locator('#export-dialog').evaluate((d) => d.open), true);
  await p.shot('inspector-host-960x900-export-dialog');
  await page.locator('#export-from').fill('2026-06-01');
  const gate = bridge.hold('export_activity_csv');
  await page.locator('#export-confirm').click();
  assert.equal(await page.locator('#export-status').textContent(), 'Choose where to save the file…');
  gate.release({ value: '/home/u/Downloads/vorn-activity.csv' });
  await p.settle();
  assert.deepEqual(bridge.calls('export_activity_csv').map((c) => c.args), [{ fromDay: '2026-06-01', toDay: '2026-06-13' }]);
  assert.equal(await page.locator('#export-status').textContent(),
    'Exported 1 Jun to 13 Jun to /home/u/Downloads/vorn-activity.csv');

  bridge.answer('export_activity_csv', { value: null });
  await page.locator('#export-open').click();
  await page.locator('#export-confirm').click();
  await p.settle();
  assert.equal(await page.locator('#export-status').textContent(), '', 'a cancelled save says nothing');
  await page.locator('#export-open').click();
  await page.keyboard.press('Escape');
  await p.settle();
  assert.equal(bridge.calls('export_activity_csv').length, 2, 'Escape exports nothing');
  bridge.answer('export_activity_csv', { error: { code: 'internal', message: 'export: no portal' } });
  await page.locator('#export-open').click();
  await page.locator('#export-confirm').click();
  await p.settle();
  assert.equal(await page.locator('#export-status').textContent(), 'Export failed: export: no portal');

  bridge.answer('get_spend_days', { error: { code: 'internal', message: 'days down' } });
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.equal(await page.locator('.chart-day').count(), 30, 'a failed read keeps the chart');
  p.assertClean();
  await p.close();
});

test('each entry names its tool with its icon; unread usage and a changed model are said; spend by tool', async () => {
  const note = 'the usage could not be read: the answer\u2019s compressed data is damaged';
  const list = [
    entry('02A', { requested_model: 'vorn-auto', sent_model: 'vorn-fast' }, { tool_name: 'Codex CLI' }),
    entry('02B', { tokens_in: 0, tokens_out: 0, usage_note: note }, { tool_id: 'my-agent', cost_usd: 0 }),
    entry('02C', {}, { tool_id: null, tool_name: HOSTILE[0] }),
  ];
  const spend = { ...SPEND, by_tool: [
    { tool_id: 'claude-code', tool_name: 'Claude Code', today_count: 3, today_usd: 0.75, month_count: 40, month_usd: 9.5 },
    { tool_id: HOSTILE[1], tool_name: null, today_count: 0, today_usd: 0, month_count: 2, month_usd: 1 },
    { tool_id: null, tool_name: null, today_count: 1, today_usd: 0.004, month_count: 1, month_usd: 0.004 }] };
  const p = await openView(ui, 'inspector', { answers: { ...answers(), list_activity: { value: list },
    get_spend: { value: spend }, get_activity_detail: { value: { ...DETAIL, entry: list[0] } } } });
  const { page, bridge } = p;
  await p.settle();
  assert.deepEqual(await texts(page, '.ar-tool'), ['Codex CLI', 'my-agent', '—']);
  const icons = await page.locator('.ar-tool .tool-mark-icon').evaluateAll((n) => n.map((x) => x.style.maskImage));
  assert.equal(icons.length, 2, 'no icon where no tool');
  assert.match(icons[0], /tool-icons\/codex\.svg/);
  assert.match(icons[1], /tool-icons\/default\.svg/, 'a tool named by hand has the plain icon');
  const mark = page.locator('.activity-row[data-id="02B"] .usage-mark');
  assert.equal(await mark.textContent(), 'usage not read');
  assert.equal(await mark.getAttribute('title'), `T${note.slice(1)}`);
  assert.equal(await page.locator('.usage-mark').count(), 1, 'only the entry whose usage was not read');

  await page.locator('.activity-row[data-id="02A"]').click();
  await p.settle();
  assert.equal(await page.locator('.detail-banner .detail-tool').textContent(), 'Codex CLI');
  assert.equal(await page.locator('.detail-banner .tool-mark-icon').count(), 1);
  const kv = await texts(page, '.detail-kv dt');
  const dd = await texts(page, '.detail-kv dd');
  assert.deepEqual(kv.slice(2, 4), ['Model requested', 'Model sent']);
  assert.deepEqual(dd.slice(2, 4), ['vorn-auto', 'vorn-fast']);
  assert.equal(await page.locator('.detail-note').count(), 0);

  // An entry whose model was kept, and whose usage was not read.
  bridge.answer('get_activity_detail', { value: { ...DETAIL, entry: list[1] } });
  await page.locator('.activity-row[data-id="02B"]').click();
  await p.settle();
  assert.ok(!(await texts(page, '.detail-kv dt')).includes('Model requested'));
  assert.deepEqual(await texts(page, '.detail-meta > *'), ['usage not read', 'status 200', 'latency 245ms']);
  assert.equal(await page.locator('.detail-note').textContent(), `T${note.slice(1)}, so its tokens and cost show as 0.`);
  await p.shot('inspector-host-tools-list');

  await page.locator('.inspector-tab[data-tab="spend"]').click();
  await p.settle();
  assert.deepEqual(await texts(page, '#spend-tools thead th'), ['Tool', 'Today', 'This month']);
  assert.deepEqual(await texts(page, '#spend-tools tbody th'), ['Claude Code', HOSTILE[1], 'No known tool']);
  assert.deepEqual(await texts(page, '#spend-tools tbody td'), ['$0.75 · 3 req', '$9.50 · 40 req', '$0.00 · 0 req',
    '$1.00 · 2 req', '$0.0040 · 1 req', '$0.0040 · 1 req']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await p.shot('inspector-host-spend-by-tool');

  bridge.answer('get_spend', { value: { ...SPEND, by_tool: [] } });
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.equal(await page.locator('#spend-tools').textContent(), 'No traffic yet this month.');
  p.assertClean();
  await p.close();
});
