// The tools view's pop-up menus and the activity list, driven with the
// keyboard alone: a menu takes the focus and keeps it while it is open, and
// the list is one stop that the arrow keys move within.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, advance, settle, focused, tabTo, openToolsShell, callsReach } from './page-kit.js';
import { START, openView } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const ROUTED = [W.wiring('cursor', 'routed', { wired: true, name: 'Cursor' }), W.wiring('codex', 'unconfigured', { name: 'Codex CLI' }),
  W.wiring('cline', 'drifted', { wired: true, name: 'Cline' })];

const openTools = () => openToolsShell(ui, { list: ROUTED, answers: { open_config_file: { value: null } } });

const menuOpen = (p) => p.page.evaluate(() => document.querySelectorAll('.ct-menu').length);
const expanded = (p, selector) => p.page.evaluate((s) => document.querySelector(s).getAttribute('aria-expanded'), selector);

test("a wired tool's row menu offers its tier, kept by Vorn's service", async () => {
  const stored = W.settings({ default_tier: 'vorn-standard' });
  const TIERS = [
    { id: 'vorn-auto', label: 'Pathfinder', description: '', recommended: true },
    { id: 'vorn-fast', label: 'Quick Track', description: '', recommended: false },
    { id: 'vorn-standard', label: 'Steady Hand', description: '', recommended: false },
  ];
  const p = await openToolsShell(ui, { list: ROUTED, answers: {
    list_tiers: { value: TIERS },
    get_settings: () => ({ value: structuredClone(stored) }),
    set_tool_tier_override: ({ toolId, tier }) => {
      if (tier === null) delete stored.tool_tier_overrides[toolId];
      else stored.tool_tier_overrides[toolId] = tier;
      return { value: structuredClone(stored) };
    },
  } });
  await callsReach(p, 'get_settings', 1);
  await settle(p);
  const choices = () => p.page.$$eval('.ct-menu [role="menuitemradio"]',
    (items) => items.map((i) => `${i.getAttribute('aria-checked') === 'true' ? '*' : ' '}${i.textContent}`));
  const more = '.ct-row[data-id="cursor"] .ct-more';
  await tabTo(p, more);
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.ct-menu'));
  assert.deepEqual(await choices(), ['*Default (Steady Hand)', ' Pathfinder', ' Quick Track', ' Steady Hand']);
  await p.shot('row-menu-tiers');
  for (const want of ['menuitem Open config file', 'menuitemradio Model tier: Default (Steady Hand)',
    'menuitemradio Model tier: Pathfinder', 'menuitemradio Model tier: Quick Track']) {
    await p.page.keyboard.press('ArrowDown');
    assert.equal(await focused(p), want);
  }
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('ct-toast').textContent === 'Cursor now uses Quick Track.');
  assert.deepEqual(p.bridge.calls('set_tool_tier_override').map((c) => c.args), [{ toolId: 'cursor', tier: 'vorn-fast' }]);
  assert.equal(await focused(p), 'button More actions for Cursor');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.ct-menu'));
  assert.deepEqual(await choices(), [' Default (Steady Hand)', ' Pathfinder', '*Quick Track', ' Steady Hand']);
  await p.page.click('.ct-menu [role="menuitemradio"]');
  await until(p, () => document.getElementById('ct-toast').textContent === 'Cursor now follows the default tier (Steady Hand).');
  assert.deepEqual(stored.tool_tier_overrides, {});

  p.bridge.answer('set_tool_tier_override', { error: { code: 'internal',
    message: 'error sending request for url (http://127.0.0.1:7878/api/settings): Could not connect to server' } });
  await p.page.click(more);
  await p.page.click('.ct-menu [role="menuitemradio"]:last-child');
  await until(p, () => document.getElementById('ct-toast').textContent === "Vorn's service is not running, so the change was not saved.");

  // A tool that is not wired has no tier to choose.
  await p.page.click('.ct-row[data-id="cline"] .ct-more');
  assert.equal(await p.page.$$eval('.ct-menu [role="menuitemradio"]', (i) => i.length), 0);
  await p.close();
});

test('a row menu is a menu: its first item takes the focus, arrows and Home/End move, Escape gives it back', async () => {
  const p = await openTools();
  const more = '.ct-row[data-id="cursor"] .ct-more';
  await tabTo(p, more);
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.ct-menu'), undefined, { what: 'the menu' });
  assert.equal(await focused(p), 'menuitem Reapply Vorn', 'opening moves the focus to the first item');
  assert.equal(await expanded(p, more), 'true');
  const moves = [
    ['ArrowDown', 'menuitem Open config file'], ['ArrowDown', 'menuitem Disconnect'],
    ['ArrowDown', 'menuitem Reapply Vorn'], ['ArrowUp', 'menuitem Disconnect'], ['Home', 'menuitem Reapply Vorn'],
    ['End', 'menuitem Disconnect'], ['Tab', 'menuitem Reapply Vorn'], ['Shift+Tab', 'menuitem Disconnect'],
  ];
  for (const [key, want] of moves) {
    await p.page.keyboard.press(key);
    assert.equal(await focused(p), want, `after ${key}`);
  }
  await p.shot('row-menu-open-keyboard');
  await p.page.keyboard.press('Escape');
  assert.equal(await menuOpen(p), 0, 'Escape closes it');
  assert.equal(await focused(p), 'button More actions for Cursor', 'and gives the focus back to its button');
  assert.equal(await expanded(p, more), 'false');

  // Chosen from the keyboard, an item runs and the focus is on the button again.
  await p.page.keyboard.press('Enter');
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('Enter');
  await until(p, () => !document.querySelector('.ct-menu'));
  await settle(p);
  assert.deepEqual(p.bridge.calls('open_config_file').map((c) => c.args), [{ toolId: 'cursor' }]);
  assert.equal(await focused(p), 'button More actions for Cursor');

  // The header's menu is one too.
  await tabTo(p, '#ct-header-menu');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.ct-menu'));
  assert.equal(await focused(p), 'menuitem Disconnect all…');
  await p.page.keyboard.press('Escape');
  assert.equal(await focused(p), 'button More actions');
  await p.close();
});

test('a redraw while a row menu is open keeps the menu, on the same item of the same tool', async () => {
  const p = await openTools();
  const redraws = [
    { name: 'the 15 s poll', run: () => advance(p, 15000) },
    { name: 'a tool event', run: () => p.bridge.emit('vorn://tool-wired', 'codex') },
  ];
  for (const r of redraws) {
    await tabTo(p, '.ct-row[data-id="cline"] .ct-more');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('End');
    const reads = p.bridge.calls('list_tools').length;
    // The list comes back in another order: the row's button is a new one, elsewhere.
    p.bridge.answer('list_tools', { value: [W.wiring('zed', 'routed', { wired: true }), ...ROUTED].reverse() });
    await r.run();
    await until(p, (n) => document.querySelectorAll('#ct-tbody .ct-row').length === n, ROUTED.length + 1,
      { what: `${r.name}: the redraw` });
    assert.ok(p.bridge.calls('list_tools').length > reads, r.name);
    await settle(p);
    assert.equal(await menuOpen(p), 1, `${r.name}: the menu stays open`);
    assert.equal(await focused(p), 'menuitem Disconnect', `${r.name}: on the same item`);
    assert.equal(await expanded(p, '.ct-row[data-id="cline"] .ct-more'), 'true', `${r.name}: under the new button`);
    const placed = await p.page.evaluate(() => {
      const button = document.querySelector('.ct-row[data-id="cline"] .ct-more').getBoundingClientRect();
      return Math.round(document.querySelector('.ct-menu').getBoundingClientRect().top - button.bottom);
    });
    assert.equal(placed, 4, `${r.name}: 4 px below the row's button`);
    await p.page.keyboard.press('Escape');
    assert.equal(await focused(p), 'button More actions for Cline', r.name);
    p.bridge.answer('list_tools', { value: ROUTED });
    await p.page.keyboard.press('Control+r');
    await until(p, (n) => document.querySelectorAll('#ct-tbody .ct-row').length === n, ROUTED.length);
  }
  await p.close();
});

const entry = (id, tool, model) => ({
  summary: { id, tool_id: tool, model_used: model, tier_used: 'vorn-standard', cost_usd: 0.0042, latency_ms: 245,
    ts: new Date(START.getTime() - 30_000).toISOString() },
  tokens_in: 120, tokens_out: 30, status_code: 200, error_message: null,
});
const ENTRIES = [entry('01A', 'codex', 'gpt-5-mini'), entry('01B', 'cursor', 'claude-x'), entry('01C', 'cline', 'gpt-5')];
const ACTIVITY = {
  list_activity: { value: ENTRIES }, list_tiers: { value: [] },
  get_spend: { value: { today_usd: 0, month_usd: 0, today_count: 0, month_count: 0, savings_today_usd: 0,
    savings_month_usd: 0, by_tier_today: [] } },
  get_activity_detail: (args) => ({ value: { entry: ENTRIES.find((e) => e.summary.id === args.id), classifier_category: 'code',
    classifier_confidence: 0.5, engines_applied: [], candidates_considered: [], rationale: '', cost_vs_flagship_usd: null,
    baseline_flagship_model: null } }),
};

test('activity rows: one tab stop, arrows and Home/End move, Enter opens the detail, a redraw keeps the row', async () => {
  const hosts = [
    { where: 'host', path: 'inspector' },
    { where: 'page', path: 'inspector' },
    { where: 'raw', path: 'shell/index.html?view=activity', extra: { get_menu: { value: W.menu() }, check_for_update: { value: null } } },
  ];
  for (const h of hosts) {
    const p = await openView(ui, h.path, { where: h.where, answers: { ...ACTIVITY, ...h.extra }, viewport: { width: 960, height: 680 } });
    await until(p, () => document.querySelectorAll('.activity-row').length === 3, undefined, { what: `${h.where}: rows` });
    await settle(p);
    await tabTo(p, '.activity-row');
    const row = () => p.page.evaluate(() => document.activeElement.dataset.id ?? document.activeElement.tagName);
    assert.equal(await row(), '01A', `${h.where}: the first row`);
    // Read as one option, its cells apart.
    assert.match(await p.page.locator(':focus').ariaSnapshot(), /^- option "\d\d:\d\d:\d\d codex → gpt-5-mini \$0\.0042 245ms"/);
    const stops = () => p.page.evaluate(() => [...document.querySelectorAll('.activity-row')].map((r) => r.tabIndex));
    assert.deepEqual(await stops(), [0, -1, -1], `${h.where}: one stop for the list`);
    await p.page.keyboard.press('Tab');
    assert.equal(await p.page.evaluate(() => document.activeElement.closest('#activity-list')), null,
      `${h.where}: Tab leaves the list`);
    await p.page.keyboard.press('Shift+Tab');
    assert.equal(await row(), '01A', `${h.where}: Shift+Tab comes back to the row it left`);
    for (const [key, want] of [['ArrowDown', '01B'], ['End', '01C'], ['ArrowDown', '01C'], ['Home', '01A'], ['ArrowUp', '01A'],
      ['ArrowDown', '01B']]) {
      await p.page.keyboard.press(key);
      assert.equal(await row(), want, `${h.where}: after ${key}`);
    }
    assert.deepEqual(await stops(), [-1, 0, -1], `${h.where}: the stop follows`);
    await p.page.keyboard.press('Enter');
    await until(p, () => document.querySelector('.detail-banner'), undefined, { what: `${h.where}: the detail` });
    assert.deepEqual(p.bridge.calls('get_activity_detail').map((c) => c.args), [{ id: '01B' }]);
    assert.equal(await p.page.evaluate(() => document.querySelector('.activity-row[data-id="01B"]').getAttribute('aria-selected')), 'true');
    assert.equal(await row(), '01B', `${h.where}: the focus stays on the row`);
    await p.page.evaluate(() => { document.activeElement.__old = true; });
    await advance(p, 3000);
    await until(p, () => !document.querySelector('.activity-row').__old && document.activeElement.dataset.id === '01B', undefined,
      { what: `${h.where}: the live redraw` });
    assert.equal(await p.page.evaluate(() => document.activeElement.__old), undefined, `${h.where}: on the new row`);
    if (h.where === 'page') await p.shot('inspector-page-row-keyboard');
    await p.close();
  }
});

// A row's menu offers what the tool's state allows: a tool that is not
// connected is connected from it; one that is can be reapplied or
// disconnected.
test('a row menu offers only what the tool\'s state allows', async () => {
  const p = await openTools();
  const items = async (id) => {
    await p.page.click(`.ct-row[data-id="${id}"] .ct-more`);
    await until(p, () => document.querySelector('.ct-menu'));
    const labels = await p.page.$$eval('.ct-menu-item', (els) => els.map((e) => e.textContent));
    await p.page.keyboard.press('Escape');
    return labels;
  };
  assert.deepEqual(await items('codex'), ['Connect', 'Open config file'], 'not connected');
  assert.deepEqual(await items('cursor'), ['Reapply Vorn', 'Open config file', 'Disconnect'], 'connected');
  assert.deepEqual(await items('cline'), ['Reapply Vorn', 'Open config file', 'Disconnect'], 'edited since');

  // "Connect" is the row's switch: one connect, and the focus back on the menu's button.
  p.bridge.answer('connect_tool', { value: W.receipt('codex') });
  await tabTo(p, '.ct-row[data-id="codex"] .ct-more');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.ct-menu'));
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('ct-toast').textContent === 'Codex CLI connected.');
  await settle(p);
  assert.deepEqual(p.bridge.calls('connect_tool').map((c) => c.args), [{ id: 'codex' }]);
  assert.equal(await focused(p), 'button More actions for Codex CLI');
  await p.close();
});
