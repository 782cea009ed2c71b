// What the pages look like, measured: tool icons against their rows, toasts
// inside a narrow window, the inspector's footer on one line, and failed
// commands in the console as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, pausedClock, advance, stubView, veilGone, boxPixels, contrast, WAIT_LIMIT } from './page-kit.js';
import { openView } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

async function openShell(list, { answers = {}, viewport } = {}) {
  const p = await ui.open('shell/index.html', {
    viewport,
    answers: { get_menu: { value: W.menu({ tools: list }) }, check_for_update: { value: null },
      list_tools: { value: list }, ...answers },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['inspector', 'logs', 'diagnostics', 'settings', 'wizard']) await stubView(page, folder);
    },
  });
  await until(p, () => document.getElementById('ct-loading')?.hidden, undefined, { what: 'tools loaded' });
  await veilGone(p);
  return p;
}

const WIRED = ['codex', 'claude-code', 'cursor', 'aider'].map((id) => W.wiring(id, 'routed', { wired: true }));
const REPORT = {
  daemon_uptime_secs: 60, upstream_reachable: true, upstream_latency_ms: 80, upstream_tls_valid: true,
  tools_health: WIRED.map((t) => ({ tool: t.id, wired: true, drift_detected: false, last_request_ts: null,
    last_request_outcome: null })),
  recent_errors: [], generated_at: '2026-06-13T12:00:00Z',
};

test('tool icons are drawn in their row\'s text colour in every view', async () => {
  const views = [
    { name: 'tools view', icon: '.ct-row .ct-icon', open: () => openShell(WIRED) },
    { name: 'diagnostics', icon: '#health-tools .diag-tool-icon', open: async () => {
      const p = await openView(ui, 'diagnostics', { where: 'page', answers: { get_diagnostics: { value: REPORT } } });
      await p.settle();
      return p;
    } },
    { name: 'popover', icon: '.tool-row .tool-icon', open: async () => {
      const p = await openView(ui, 'popover', { where: 'page', viewport: { width: 340, height: 480 }, answers: {
        get_menu: { value: W.menu({ tools: WIRED }) }, list_tools: { value: WIRED },
        popover_is_visible: { value: true }, popover_hide: { value: null } } });
      await p.bridge.emit('popover://shown');
      await p.settle();
      return p;
    } },
  ];
  for (const v of views) {
    const p = await v.open();
    await until(p, (s) => document.querySelectorAll(s).length === 4, v.icon, { what: `${v.name}: four icons` });
    const colours = await p.page.$$eval(v.icon, (icons) => icons.map((i) => [
      getComputedStyle(i).backgroundColor, getComputedStyle(i.parentElement).color]));
    for (const [fill, text] of colours) assert.equal(fill, text, `${v.name}: the icon is filled with the text colour`);
    for (let n = 1; n <= 4; n++) {
      const pixels = await boxPixels(p, `${v.icon} >> nth=${n - 1}`);
      const byLight = [...pixels].sort((a, b) => contrast(b, [0, 0, 0]) - contrast(a, [0, 0, 0]));
      const [glyph, background] = [byLight[0], byLight.at(-1)];
      assert.ok(contrast(glyph, background) >= 3, `${v.name} icon ${n}: ${glyph} on ${background}`);
      const text = colours[n - 1][1].match(/\d+/g).map(Number);
      assert.ok(glyph.every((c, i) => Math.abs(c - text[i]) <= 24), `${v.name} icon ${n}: ${glyph} is not ${text}`);
    }
    await p.close();
  }
});

const LONG = `could not reveal config file: ${'/home/ann/.config/some folder/'.repeat(3)}${W.HOSTILE.long}`;
// Wider than half the window, narrower than the window in every page's toast.
const MEDIUM = 'connection refused on 127.0.0.1:7878';

// Where the toast is, on how many lines, and how wide its text is on one line.
const toastBox = (p, selector) => p.page.evaluate((s) => {
  const t = document.querySelector(s);
  const r = t.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(t);
  const tops = new Set([...range.getClientRects()].map((line) => Math.round(line.top)));
  const probe = t.cloneNode(true);
  probe.removeAttribute('id');
  probe.style.cssText = 'position: fixed; left: 0; width: max-content; max-width: none; white-space: nowrap; visibility: hidden';
  t.after(probe);
  const natural = probe.getBoundingClientRect().width;
  probe.remove();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, natural, width: innerWidth, height: innerHeight,
    lines: tops.size };
}, selector);

test('a toast stays inside a 480 px window: one line when it fits, else wrapped', async () => {
  const viewport = { width: 480, height: 560 };
  const pages = [
    { name: 'tools view', toast: '#ct-toast', open: (error) => openView(ui, 'connected-tools',
      { viewport, answers: { list_tools: { error } } }) },
    { name: 'wizard', toast: '#toast', open: (error) => openView(ui, 'wizard', { where: 'page', viewport,
      answers: { detect_tools: { error } } }) },
    { name: 'drift dialog', toast: '#drift-toast', open: async (error) => {
      const p = await openView(ui, 'drift/index.html?tool=codex', { where: 'raw', viewport: { width: 480, height: 320 },
        answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] }, connect_tool: { error } } });
      await until(p, () => !document.getElementById('drift-force').disabled);
      await p.page.click('#drift-force');
      return p;
    } },
    { name: 'diagnostics', toast: '#diag-toast', open: async (error) => {
      const p = await openView(ui, 'diagnostics', { where: 'page', viewport, answers: {
        get_diagnostics: { value: REPORT }, detect_tools: { error } } });
      await p.settle();
      await p.page.click('#health-redetect');
      return p;
    } },
  ];
  for (const page of pages) {
    for (const [length, message] of [['medium', MEDIUM], ['long', LONG]]) {
      const what = `${page.name}, ${length}`;
      const p = await page.open({ code: 'internal', message });
      await until(p, (s) => !document.querySelector(s).hidden, page.toast, { what: `${what}: the toast` });
      const box = await toastBox(p, page.toast);
      const seen = JSON.stringify(box);
      assert.ok(box.left >= 0 && box.right <= box.width && box.top >= 0 && box.bottom <= box.height, `${what}: ${seen}`);
      if (length === 'medium') {
        assert.ok(box.natural > box.width / 2 && box.natural < box.width - 32, `${what}: pick another text, ${seen}`);
        assert.equal(box.lines, 1, `${what}: one line, ${seen}`);
      } else {
        assert.ok(box.lines > 1, `${what}: wrapped, ${seen}`);
        await p.shot(`toast-480-${page.name.replace(/ /g, '-')}`);
      }
      await p.close();
    }
  }
});

const OFFLINE = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/v1/activity): connection refused' };

test('inspector footer: the counters stay on one line and the status line ends in an ellipsis', async () => {
  // Two reasons, the second long: more than the line holds.
  const slow = { code: 'internal', message: 'the spend could not be read from the history file, which another program holds open' };
  const answers = { list_activity: { error: OFFLINE }, get_spend: { error: slow }, list_tiers: { error: OFFLINE } };
  for (const [where, viewport] of [['page', { width: 720, height: 480 }], ['host', { width: 620, height: 560 }]]) {
    const p = await openView(ui, 'inspector', { where, viewport, answers });
    await p.settle();
    const footer = await p.page.evaluate(() => {
      const foot = document.querySelector('.inspector-footer');
      const status = document.getElementById('status-line');
      const counters = [...foot.children].slice([...foot.children].indexOf(foot.querySelector('.footer-spacer')) + 1);
      const lines = (node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      return {
        height: foot.getBoundingClientRect().height,
        status: status.textContent,
        cut: status.scrollWidth > status.clientWidth && getComputedStyle(status).textOverflow === 'ellipsis',
        statusEnd: status.getBoundingClientRect().right,
        counters: counters.map((c) => c.textContent),
        counterLines: counters.map(lines),
        counterTops: new Set(counters.map((c) => Math.round(c.getBoundingClientRect().top))).size,
        counterStart: counters[0].getBoundingClientRect().left,
        squeezed: counters.some((c) => c.scrollWidth > c.clientWidth),
        inside: counters.at(-1).getBoundingClientRect().right <= foot.getBoundingClientRect().right,
      };
    });
    assert.match(footer.status, /^Nothing could be updated: Vorn's service is not running; the spend could not/);
    assert.deepEqual(footer.counters, ['↑ 0 tk', '·', '↓ 0 tk', '·', 'last 60s'], where);
    assert.deepEqual(footer.counterLines, [1, 1, 1, 1, 1], where);
    assert.equal(footer.counterTops, 1, where);
    assert.equal(footer.squeezed, false, where);
    assert.equal(footer.inside, true, where);
    assert.equal(footer.height, 32, where);
    assert.equal(footer.cut, true, `${where}: the status line is cut`);
    assert.ok(footer.statusEnd <= footer.counterStart, where);
    await p.shot(`inspector-offline-footer-${where}-${viewport.width}`);
    await p.close();
  }
});

test('a failed command reaches the console as "{code}: {message}" text, in every page', async () => {
  const refused = { error: { code: 'internal', message: 'connection refused' } };
  const pages = [
    { name: 'inspector', want: 'activity read failed: internal: connection refused',
      open: () => openView(ui, 'inspector', { where: 'page', answers: { list_activity: refused, get_spend: refused, list_tiers: refused } }) },
    { name: 'logs', want: 'tail_logs failed: internal: connection refused',
      open: () => openView(ui, 'logs', { where: 'page', answers: { tail_logs: refused } }) },
    { name: 'diagnostics', want: 'get_diagnostics failed: internal: connection refused',
      open: () => openView(ui, 'diagnostics', { where: 'page', answers: { get_diagnostics: refused } }) },
    { name: 'shell', want: '[shell] update install failed: internal: bad signature', open: async () => {
      const p = await openShell([], { answers: {
        check_for_update: { value: { version: '0.4.0', notes: null, current: '0.3.5' } },
        install_update: { error: { code: 'internal', message: 'bad signature' } } } });
      await until(p, () => !document.getElementById('update-bar').hidden);
      await p.page.click('#update-now');
      return p;
    } },
  ];
  for (const page of pages) {
    const p = await page.open();
    const end = Date.now() + WAIT_LIMIT;
    while (!p.consoleErrors.includes(page.want) && Date.now() < end) await advance(p, 10);
    assert.ok(p.consoleErrors.includes(page.want), `${page.name}: ${JSON.stringify(p.consoleErrors)}`);
    assert.ok(p.consoleErrors.every((e) => !/\[object Object\]|JSHandle|Object$/.test(e)), page.name);
    await p.close();
  }
});
