// What the pages look like where they used to look unfinished: the detail
// table's columns, text cut although there is room, toasts over controls,
// and windows without a frame that blend into the window behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, settle, advance, scanAnswered, veilGone } from './page-kit.js';
import { START, openView, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

// The shell on `view`, drawn and with its veil gone.
async function openShell(view, answers, options = {}) {
  const p = await openView(ui, `shell/index.html?view=${view}`, { where: 'raw', answers, ...options });
  await p.page.waitForSelector(`.view-root[data-view="${view}"]`);
  await settle(p);
  await veilGone(p);
  return p;
}

const SHELL = { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS };
const TIERS = [{ id: 'vorn-standard', label: 'Steady Hand', description: '', recommended: false },
  { id: 'vorn-reasoning', label: 'Long Mind', description: '', recommended: false }];
const ENTRY = { summary: { id: '01A', tool_id: 'codex', model_used: 'gpt-5-mini', tier_used: 'vorn-standard', cost_usd: 0.0042,
  latency_ms: 245, ts: new Date(START.getTime() - 30_000).toISOString() }, tokens_in: 120, tokens_out: 30, status_code: 200,
error_message: null };
const DETAIL = { entry: ENTRY, classifier_category: 'code', classifier_confidence: 0.873, engines_applied: ['cache'],
  candidates_considered: ['gpt-5-mini', 'claude-x'], rationale: 'Short code question.', cost_vs_flagship_usd: 0.5,
  baseline_flagship_model: null };
const SPEND = { today_usd: 0.2, month_usd: 3, today_count: 12, month_count: 40, savings_today_usd: 0.4, savings_month_usd: 6,
  by_tier_today: [{ tier: 'vorn-standard', count: 9, spend_usd: 0.15, fraction: 0.75 },
    { tier: 'vorn-reasoning', count: 3, spend_usd: 0.05, fraction: 0.25 }] };
const ACTIVITY = { ...SHELL, list_activity: { value: [ENTRY] }, list_tiers: { value: TIERS }, get_spend: { value: SPEND },
  get_activity_detail: { value: DETAIL } };

// How the detail's keys and values lie: the key column's width, the widest
// key's own width, and how many lines each key and the tier's value take.
const detailLayout = (p) => p.page.evaluate(() => {
  const lines = (n) => Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight));
  const keys = [...document.querySelectorAll('.detail-kv dt')];
  const widest = Math.max(...keys.map((k) => {
    const probe = k.cloneNode(true);
    probe.style.cssText = 'position:absolute;width:max-content;visibility:hidden';
    k.parentNode.append(probe);
    const w = probe.getBoundingClientRect().width;
    probe.remove();
    return w;
  }));
  const tier = keys.find((k) => k.textContent === 'Tier selected').nextElementSibling;
  return { column: keys[0].getBoundingClientRect().width, widest, text: tier.textContent, valueLines: lines(tier),
    keyLines: Math.max(...keys.map(lines)), stacked: tier.getBoundingClientRect().top > keys[1].getBoundingClientRect().top };
});

test('the detail table: keys as wide as they need, values with the room that is left, nothing squeezed', async () => {
  const sizes = [
    { viewport: { width: 960, height: 680 }, stacked: true },
    { viewport: { width: 1280, height: 800 }, stacked: false },
  ];
  for (const { viewport, stacked } of sizes) {
    const at = `${viewport.width}x${viewport.height}`;
    const p = await openShell('activity', ACTIVITY, { viewport });
    await p.page.click('.activity-row');
    await p.page.waitForSelector('.detail-kv');
    await settle(p);
    const kv = await detailLayout(p);
    assert.equal(kv.text, 'Steady Hand');
    assert.equal(kv.valueLines, 1, `${at}: "${kv.text}" on one line`);
    assert.equal(kv.keyLines, 1, `${at}: every key on one line`);
    assert.equal(kv.stacked, stacked, `${at}: keys ${stacked ? 'over' : 'beside'} their values`);
    if (!stacked) assert.ok(Math.abs(kv.column - kv.widest) <= 1, `${at}: the key column (${kv.column} px) fits the widest key (${kv.widest} px)`);
    await p.shot(`activity-detail-${at}`);
    await p.close();
  }
});

test('By Tier: the tier names are whole where the row has room', async () => {
  const p = await openShell('activity', ACTIVITY);
  await p.page.click('.inspector-tab[data-tab="by-tier"]');
  await settle(p);
  const names = await p.page.evaluate(() => [...document.querySelectorAll('.bytier-row')].map((row) => {
    const n = row.querySelector('.bytier-name');
    return { text: n.textContent, cut: n.scrollWidth > n.clientWidth + 1,
      lines: Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight)),
      apart: Math.round(n.getBoundingClientRect().left - row.querySelector('.bytier-swatch').getBoundingClientRect().right) };
  }));
  assert.deepEqual(names, [{ text: 'Steady Hand', cut: false, lines: 1, apart: 10 },
    { text: 'Long Mind', cut: false, lines: 1, apart: 10 }]);
  await p.shot('activity-by-tier-960x680');
  await p.close();
});

// The controls that a toast covers, by name: each control's box as far as
// its scrolling ancestors show it, against the toast's box.
const covered = (p, toast) => p.page.evaluate((sel) => {
  const t = document.querySelector(sel);
  if (!t || t.hidden) return ['(no toast)'];
  const tr = t.getBoundingClientRect();
  const shown = (n) => {
    let r = n.getBoundingClientRect();
    let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
    for (let a = n.parentElement; a; a = a.parentElement) {
      if (getComputedStyle(a).overflow === 'visible') continue;
      r = a.getBoundingClientRect();
      box = { l: Math.max(box.l, r.left), t: Math.max(box.t, r.top), r: Math.min(box.r, r.right), b: Math.min(box.b, r.bottom) };
    }
    box = { l: Math.max(box.l, 0), t: Math.max(box.t, 0), r: Math.min(box.r, innerWidth), b: Math.min(box.b, innerHeight) };
    return box.r > box.l && box.b > box.t ? box : null;
  };
  return [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"]), [role="checkbox"]')]
    .filter((n) => n.getClientRects().length > 0 && !t.contains(n))
    .filter((n) => {
      const b = shown(n);
      return b && b.l < tr.right && b.r > tr.left && b.t < tr.bottom && b.b > tr.top;
    })
    .map((n) => (n.getAttribute('aria-label') ?? n.textContent).replace(/\s+/g, ' ').trim() || n.id);
}, toast);

const LONG = 'not implemented in CLI1 backend: set_default_tier — CLI4 will land /api/settings after the daemon store ships';

test('a toast never covers a control', async () => {
  const cases = [
    { name: 'settings', toast: '#settings-toast', open: () => openShell('settings',
      { ...SHELL, set_default_tier: { error: { code: 'internal', message: LONG } } }),
    show: async (p) => {
      await p.page.waitForSelector('#default-tier');
      await p.page.selectOption('#default-tier', 'vorn-fast');
    } },
    { name: 'settings, scrolled to the danger zone', toast: '#settings-toast', open: () => openShell('settings',
      { ...SHELL, set_telemetry: { error: { code: 'internal', message: LONG } } }),
    show: async (p) => {
      await p.page.waitForSelector('#telemetry');
      await p.page.click('#telemetry');
      await p.page.evaluate(() => { const b = document.getElementById('settings-body'); b.scrollTop = b.scrollHeight; });
    } },
    { name: 'tools', toast: '#ct-toast', open: () => openShell('tools',
      { ...SHELL, list_tools: { value: Array.from({ length: 12 }, (_, i) => W.wiring(`tool-${i}`, 'routed', { wired: true })) } }),
    show: async (p) => {
      await p.page.waitForSelector('.ct-row[data-id]');
      p.bridge.answer('list_tools', { error: { code: 'internal', message: LONG } });
      await p.page.keyboard.press('Control+r');
    } },
    { name: 'diagnostics', toast: '#diag-toast', open: () => openShell('diagnostics',
      { ...SHELL, detect_tools: { error: { code: 'internal', message: LONG } } }),
    show: (p) => p.page.click('#health-redetect') },
    { name: 'logs', toast: '#logs-toast', open: () => openShell('logs', SHELL),
      show: async (p) => {
        await p.page.waitForSelector('.logs-line:not(.logs-sample)');
        await p.page.evaluate(() => { window.__clipRefuse = true; });
        await p.page.click('#logs-copy');
      } },
    { name: 'drift', toast: '#drift-toast', open: () => openView(ui, 'drift/index.html?tool=codex', { where: 'raw',
      viewport: { width: 480, height: 320 },
      answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] },
        connect_tool: { error: { code: 'io', message: LONG } } } }),
    show: async (p) => {
      await until(p, () => !document.getElementById('drift-force').disabled);
      await p.page.click('#drift-force');
    } },
    { name: 'wizard window', toast: '#toast', open: () => openView(ui, 'wizard', { where: 'page', viewport: { width: 540, height: 560 },
      answers: { detect_tools: { error: { code: 'internal', message: LONG } },
        get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } } } }),
    show: async (p) => {
      await scanAnswered(p);
      await advance(p, 1300);
      await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
    } },
  ];
  for (const c of cases) {
    const p = await c.open();
    await settle(p);
    await c.show(p);
    await until(p, (s) => !document.querySelector(s).hidden && document.querySelector(s).textContent, c.toast,
      { what: `${c.name}: the toast` });
    await settle(p);
    assert.deepEqual(await covered(p, c.toast), [], c.name);
    await p.shot(`toast-${c.name.replace(/[^a-z]+/g, '-')}`);
    await p.close();
  }
});

// At the window's smallest size each view keeps its words together: the
// tools' title on one line and its summary clear of the buttons, Logs'
// toolbar on one row, Spend & Savings' labels as wide as the longest, and
// the activity detail wide enough to read.
test('every view holds at the window\'s smallest size, 820 x 560', async () => {
  const viewport = { width: 820, height: 560 };
  const lines = (e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight));
  const tools = [W.wiring('codex', 'routed', { wired: true, name: 'Codex CLI' }), W.wiring('cline', 'drifted', { wired: true, name: 'Cline' }),
    W.wiring('cursor', 'unconfigured', { name: 'Cursor' })];
  let p = await openShell('tools', { ...SHELL, list_tools: { value: tools } }, { viewport });
  const head = await p.page.evaluate((linesOf) => {
    const lines = new Function(`return ${linesOf}`)();
    const title = document.querySelector('.connected-tools .view-title');
    const buttons = [...document.querySelectorAll('.connected-tools .view-head-actions > :not([hidden])')].map((b) => b.getBoundingClientRect());
    const parts = [...document.querySelectorAll('.ct-sum-part')];
    const clear = parts.every((part) => {
      const r = part.getBoundingClientRect();
      return buttons.every((b) => r.right <= b.left || r.left >= b.right || r.bottom <= b.top || r.top >= b.bottom);
    });
    return { title: lines(title), parts: parts.map(lines), clear, button: lines(document.getElementById('ct-setup-all-label')) };
  }, lines.toString());
  assert.deepEqual(head, { title: 1, parts: [1, 1, 1], clear: true, button: 1 });
  await p.shot('tools-820x560');
  await p.close();

  p = await openShell('logs', SHELL, { viewport });
  // One row: every control's height overlaps every other's.
  const oneRow = await p.page.evaluate(() => {
    const boxes = [...document.querySelector('.logs-toolbar').children]
      .map((c) => c.getBoundingClientRect()).filter((b) => b.width > 0 && b.height > 0);
    return Math.max(...boxes.map((b) => b.top)) < Math.min(...boxes.map((b) => b.bottom));
  });
  assert.ok(oneRow, 'the toolbar is one row');
  await p.shot('logs-820x560');
  await p.close();

  p = await openShell('activity', ACTIVITY, { viewport });
  await p.page.click('.activity-row');
  await until(p, () => document.querySelector('.detail-kv'));
  assert.ok(await p.page.evaluate(() => document.querySelector('.detail-pane').getBoundingClientRect().width >= 300), 'the detail is wide enough');
  await p.shot('activity-detail-820x560');
  await p.page.click('.inspector-tab[data-tab="spend"]');
  await until(p, () => document.querySelector('.bar-row'));
  const bars = await p.page.evaluate((linesOf) => {
    const lines = new Function(`return ${linesOf}`)();
    const labels = [...document.querySelectorAll('.bar-label')];
    const widest = Math.max(...labels.map((l) => {
      const probe = l.cloneNode(true);
      probe.style.cssText = 'position:absolute;width:max-content;visibility:hidden';
      document.body.append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    }));
    return { column: Math.round(labels[0].getBoundingClientRect().width), widest: Math.round(widest), lines: labels.map(lines) };
  }, lines.toString());
  assert.equal(bars.column, bars.widest, 'the label column is as wide as its longest label');
  assert.deepEqual(bars.lines, [1, 1]);
  await p.shot('spend-820x560');
  await p.close();
});
