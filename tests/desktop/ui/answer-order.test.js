// Answers come back in any order: in every view, the answer of an earlier
// read (a filter, page or day left, a poll, a scan asked again) that lands
// after a newer one was asked is dropped, and what is shown is what the
// user's latest choice asked for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { WAIT_LIMIT, advance, isHidden, pausedClock, stubView, text, veilGone } from './page-kit.js';
import { START, deferred, openView, texts } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A read held back: the first call `when` picks waits until released; every
// other call is answered at once by `otherwise` (an answer, or a function of
// the args). `answer` is what the stand-in bridge answers the command with.
function heldRead({ cmd, when = () => true, otherwise }) {
  const held = deferred();
  let asked = false;
  return {
    answer(args) {
      if (!asked && when(args ?? {})) {
        asked = true;
        return held.promise;
      }
      return typeof otherwise === 'function' ? otherwise(args ?? {}) : otherwise;
    },
    async asked() {
      for (const end = Date.now() + WAIT_LIMIT; !asked; await sleep(15)) {
        if (Date.now() > end) assert.fail(`${cmd} was never asked`);
      }
    },
    release: (answer) => held.resolve(answer),
  };
}

const entry = (id, status = 200) => ({
  summary: { id, tool_id: 'codex', model_used: 'gpt-5-mini', tier_used: 'vorn-fast', cost_usd: 0.001, latency_ms: 20,
    ts: new Date(START.getTime() - 60_000).toISOString() },
  tokens_in: 10, tokens_out: 5, status_code: status, error_message: status >= 400 ? 'refused' : null,
});
const page50 = (prefix) => Array.from({ length: 50 }, (_, i) => entry(`${prefix}${String(i).padStart(2, '0')}`));
const NEWEST = page50('N');
const OLDER = page50('O');
const ERRORS = [entry('E1', 500), entry('E2', 429)];
const DAY = [entry('D1')];
// The service's answer to a list read, by its filter and page.
const listed = (args) => ({
  value: args.errorsOnly ? ERRORS : args.day ? DAY : args.before ? OLDER : NEWEST,
});
const SPEND = { today_usd: 0, month_usd: 0, today_count: 0, month_count: 0, savings_today_usd: 0,
  savings_month_usd: 0, by_tier_today: [] };
const openInspector = (answers) => openView(ui, 'inspector', { audit: false, answers: {
  list_activity: listed, get_spend: { value: SPEND }, list_tiers: { value: [] }, get_spend_days: { value: [] },
  list_notifications: { value: [] }, ...answers,
} });

const rowIds = (p) => p.page.$$eval('.activity-row', (rows) => rows.map((r) => r.dataset.id));
const ids = (entries) => entries.map((e) => e.summary.id);
const changeValue = (p, selector, value) => p.page.evaluate(([s, v]) => {
  const field = document.querySelector(s);
  field.value = v;
  field.dispatchEvent(new Event('change'));
}, [selector, value]);

async function inspectorShows(p, entries, { title, page }) {
  assert.equal((await rowIds(p)).join(' '), ids(entries).join(' '));
  assert.equal(await text(p, '#pane-title'), title);
  assert.equal(await text(p, '#activity-page-label'), page);
  assert.equal(await p.page.locator('#activity-older').isDisabled(), entries.length < 50);
}
const showsNewest = (p) => inspectorShows(p, NEWEST, { title: 'Last 50 requests', page: 'Newest' });

const notice = (read) => ({ id: 'n1', kind: 'info', title: 'Hello', body: 'Body', created_at: START.toISOString(),
  read, deep_link: null });
const disconnected = [W.wiring('codex', 'unconfigured')];
const connected = [W.wiring('codex', 'routed', { wired: true })];
const standing = (cap) => W.menu({ daily_cap: { cap_usd: cap, spent_usd: 1, reached: false, resets_at: null } });

async function openShell(answers) {
  const p = await ui.open('shell/index.html?view=logs', {
    audit: false,
    answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, proxy_pause: { value: { failed: [] } },
      ...answers },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['connected-tools', 'inspector', 'logs', 'diagnostics', 'settings', 'wizard']) {
        await stubView(page, folder);
      }
    },
  });
  await veilGone(p);
  return p;
}

// Each row: the view, the read held back (`early`: from the page's start,
// else from once it has settled) and its late answer, what the user does
// meanwhile, and what must show after the late answer landed.
const cases = [
  {
    name: 'inspector: the errors filter answered after All was chosen',
    open: openInspector,
    held: { cmd: 'list_activity', when: (a) => a.errorsOnly, otherwise: listed, late: { value: ERRORS } },
    async act(p, hold) {
      await changeValue(p, '#activity-status', 'error');
      await hold.asked();
      await changeValue(p, '#activity-status', 'all');
    },
    check: showsNewest,
  },
  {
    name: 'inspector: a day answered after the day was cleared',
    open: openInspector,
    held: { cmd: 'list_activity', when: (a) => a.day, otherwise: listed, late: { value: DAY } },
    async act(p, hold) {
      await changeValue(p, '#activity-day', '2026-06-12');
      await hold.asked();
      await changeValue(p, '#activity-day', '');
    },
    check: showsNewest,
  },
  {
    name: 'inspector: a poll of page 2 answered after Newer was clicked',
    open: openInspector,
    held: { cmd: 'list_activity', when: (a) => a.before, otherwise: listed, late: { value: OLDER } },
    async act(p, hold) {
      // The first page back is answered; the poll that follows is held.
      p.bridge.answer('list_activity', listed);
      await p.page.locator('#activity-older').click();
      await p.settle();
      assert.deepEqual(await rowIds(p), ids(OLDER));
      p.bridge.answer('list_activity', hold.answer);
      await p.page.clock.runFor(3000);
      await hold.asked();
      await p.page.locator('#activity-newer').click();
    },
    check: showsNewest,
  },
  {
    name: 'inspector: the notifications read answered after the tab was read again',
    open: openInspector,
    held: { cmd: 'list_notifications', otherwise: { value: [notice(true)] }, late: { value: [notice(false)] } },
    async act(p, hold) {
      await p.page.locator('.inspector-tab[data-tab="notifications"]').click();
      await hold.asked();
      await p.page.locator('.inspector-tab[data-tab="activity"]').click();
      await p.page.locator('.inspector-tab[data-tab="notifications"]').click();
    },
    async check(p) {
      assert.deepEqual(await p.page.$$eval('.notice-row', (rows) => rows.map((r) => r.dataset.read)), ['true']);
    },
  },
  {
    name: 'tools: a refresh answered after a switch connected the tool',
    open: (answers) => openView(ui, 'connected-tools', { audit: false, answers: {
      list_tools: { value: disconnected }, list_tiers: { value: [] }, get_settings: { value: W.settings() },
      connect_tool: { value: null }, ...answers } }),
    held: { cmd: 'list_tools', otherwise: { value: connected }, late: { value: disconnected } },
    async act(p, hold) {
      await p.page.keyboard.press('Control+R');
      await hold.asked();
      await p.page.locator('#ct-ghosts .ct-switch').click();
    },
    async check(p) {
      assert.deepEqual(await p.page.$$eval('#ct-tbody .ct-row', (rows) => rows.map((r) => r.dataset.id)), ['codex']);
      assert.equal(await isHidden(p, '#ct-zero'), true);
    },
  },
  {
    name: "settings: the standing under an earlier cap answered after a later cap's",
    open: (answers) => {
      // The service's record holds the cap stored last.
      let record = W.settings();
      return openView(ui, 'settings', { audit: false, answers: {
        list_tiers: { value: [] }, list_tools: { value: [] }, daemon_status: { value: W.daemonStatus() },
        get_settings: () => ({ value: record }), launch_agent_status: { value: 'Registered' },
        get_menu: { value: W.menu() },
        set_cost_cap: ({ usdPerDay }) => {
          record = W.settings({ cost_cap_daily_usd: usdPerDay });
          return { value: record };
        },
        ...answers } });
    },
    held: { cmd: 'get_menu', otherwise: { value: standing(10) }, late: { value: standing(5) } },
    async act(p, hold) {
      await p.page.locator('#cost-cap').fill('5');
      await p.page.locator('[data-control="save-cap"]').click();
      await hold.asked();
      await p.page.locator('#cost-cap').fill('10');
      await p.page.locator('[data-control="save-cap"]').click();
    },
    async check(p) {
      assert.match(await text(p, '.settings-cap-standing'), /^Today: \$1\.00 of \$10\.00 \(10%\)/);
    },
  },
  {
    name: 'diagnostics: the service state asked, answered after the desktop told a newer one',
    open: (answers) => openView(ui, 'diagnostics', { audit: false, answers: { get_diagnostics: { value: {} }, ...answers } }),
    held: { cmd: 'service_state', early: true, otherwise: { value: { state: 'running' } },
      late: { value: { state: 'keeps_stopping', recent_ends: 5, last_lines: [] } } },
    async act(p, hold) {
      await hold.asked();
      await p.bridge.emit('vorn://service-state', { state: 'running' });
    },
    async check(p) {
      assert.equal(await isHidden(p, '#diag-service'), true);
    },
  },
  {
    name: 'popover: whether it shows, answered after the desktop told it hid',
    open: (answers) => openView(ui, 'popover', { where: 'page', audit: false, answers: { get_menu: { value: W.menu() },
      list_tools: { value: connected }, ...answers } }),
    held: { cmd: 'popover_is_visible', early: true, otherwise: { value: false }, late: { value: true } },
    async act(p, hold) {
      await hold.asked();
      await p.bridge.emit('popover://hidden');
    },
    async check(p) {
      await advance(p, 9000);
      assert.equal(p.bridge.calls('get_menu').length, 0, 'a hidden popover is not read');
    },
  },
  {
    name: 'shell: a poll of the chrome answered after a pause',
    open: openShell,
    held: { cmd: 'get_menu', otherwise: { value: W.menu({ paused: true }) }, late: { value: W.menu() } },
    async act(p, hold) {
      assert.equal(await text(p, '#proxy-label'), 'Live');
      await p.page.evaluate(() => { window.__vornShell.refresh(); });
      await hold.asked();
      await p.page.locator('#pause-toggle').click();
    },
    async check(p) {
      assert.equal(await text(p, '#proxy-label'), 'Paused');
    },
  },
  {
    name: 'wizard: a scan answered after the sheet opened again and scanned anew',
    open: (answers) => openView(ui, 'wizard', { audit: false, answers: { list_tools: { value: [] },
      get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } }, connect_tools_batch: { value: { failed: null } },
      launch_agent_register: { value: 'Registered' }, ...answers } }),
    held: { cmd: 'detect_tools', early: true, otherwise: { value: [W.descriptor('cursor')] },
      late: { value: [W.descriptor('codex')] } },
    async act(p, hold) {
      await hold.asked();
      await p.page.evaluate(() => window.__viewHost.revisit());
      await p.settle();
      await advance(p, 1200);
    },
    async check(p) {
      await advance(p, 1200);
      assert.deepEqual(await texts(p.page, '#tools .tool-name'), ['cursor']);
      await p.page.locator('.screen.active [data-action="to-key"]').click();
      await p.settle();
      assert.deepEqual(p.bridge.calls('connect_tools_batch').map((c) => c.args.ids), [['cursor']]);
    },
  },
];

test('in every view, a late answer of an earlier read leaves what the latest choice shows', async () => {
  const failed = [];
  for (const c of cases) {
    const hold = heldRead(c.held);
    const p = await c.open(c.held.early ? { [c.held.cmd]: hold.answer } : {});
    try {
      await p.settle();
      if (!c.held.early) p.bridge.answer(c.held.cmd, hold.answer);
      await c.act(p, hold);
      await p.settle();
      hold.release(c.held.late);
      await p.settle();
      await c.check(p);
      p.assertClean();
    } catch (err) {
      failed.push(`${c.name}: ${err.message.replace(/\s+/g, ' ').slice(0, 300)}`);
    } finally {
      await p.close({ problems: 'expected' });
    }
  }
  assert.deepEqual(failed, []);
});

test('a page back starts where the list of the choice ends, once that list shows', async () => {
  const p = await openInspector();
  await p.settle();
  const hold = heldRead({ cmd: 'list_activity', when: (a) => a.before, otherwise: listed });
  p.bridge.answer('list_activity', hold.answer);
  await p.page.locator('#activity-older').click();
  await hold.asked();
  await p.page.locator('#activity-older').click();
  hold.release({ value: OLDER });
  await p.settle();
  await inspectorShows(p, OLDER, { title: 'Older requests, page 2', page: 'Page 2' });
  assert.deepEqual(p.bridge.calls('list_activity').map((c) => c.args.before ?? null), [null, 'N00']);
  await p.close();
});
