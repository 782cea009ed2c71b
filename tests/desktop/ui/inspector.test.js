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
const TIERS = [{ id: 'vorn-fast', label: 'Quick Track', description: '', recommended: false }];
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
    assert.match(await page.locator('#status-line').textContent(), /^Last refresh: \d\d:\d\d:\d\d$/);
    assert.equal(await page.locator('#live-dot').getAttribute('data-state'), 'on');

    await page.locator('.activity-row[data-id="01B"]').click();
    await p.settle();
    const kv = await texts(page, '.detail-kv dt');
    assert.deepEqual(kv, ['Classified as', 'Tier selected', 'Engines applied', 'Candidates considered', 'Picked',
      'Cost vs flagship (claude-opus-4-6 @ $1.25)']);
    assert.deepEqual(await texts(page, '.detail-kv dd'), ['code (confidence 0.87)', 'pinned-x (Locked)',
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
    'Last refresh: partial (activity: error sending request; spend: busy; tiers: page bridge unavailable)');
  await page.locator('.inspector-tab[data-tab="spend"]').click();
  assert.deepEqual(await texts(page, '.spend-value'), ['$0.00', '0', '+$0.00', '$0.00', '0', '+$0.00']);

  for (const [cmd, a] of Object.entries(answers())) bridge.answer(cmd, a);
  await page.locator('#activity-refresh').click();
  await p.settle();
  assert.deepEqual(await texts(page, '.spend-value'), ['$1.50', '1,247', '+$0.00', '$12.25', '5,000', '\u2212$0.50']);
  assert.deepEqual(await texts(page, '.bar-label'), ['vorn-auto', 'vorn-fast (Quick Track)']);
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
  assert.equal(await page.locator('#status-line').textContent(), 'Last refresh: partial (spend: spend down)');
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
