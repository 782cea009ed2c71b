// Where the focus goes after the things a user does: a new view, a control
// that was busy, a redraw, the last Tab of a window, Escape in the drift
// dialog. It is always on a control that is shown, never on nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, settle, veilGone, focused, tabTo, opsReach, scanAnswered, advance } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const SHELL_ANSWERS = { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS };

const openShell = async (view = 'tools', answers = {}) => {
  const p = await openView(ui, `shell/index.html?view=${view}`, { where: 'raw', answers: { ...SHELL_ANSWERS, ...answers } });
  await p.page.waitForSelector(`.view-root[data-view="${view}"]`);
  await settle(p);
  await veilGone(p);
  return p;
};

test('a new view, from the tray, the sidebar or the status pill, has the focus on its heading', async () => {
  const p = await openShell('tools');
  const cases = [
    { name: 'the tray', view: 'logs', go: () => p.bridge.emit('shell://navigate', 'logs'), want: 'h1 Logs' },
    { name: 'the tray, as a record', view: 'settings', go: () => p.bridge.emit('shell://navigate', { view: 'settings' }),
      want: 'h1 Settings' },
    { name: 'the sidebar, by Enter', view: 'diagnostics', go: async () => {
      await tabTo(p, '.nav-item[data-view="diagnostics"]');
      await p.page.keyboard.press('Enter');
    }, want: 'h1 Diagnostics', keyboard: true },
    { name: 'the status pill, by Space', view: 'activity', go: async () => {
      await tabTo(p, '#proxy-pill');
      await p.page.keyboard.press('Space');
    }, want: 'h1 Activity', keyboard: true },
    { name: 'the sidebar, back to the tools', view: 'tools', go: async () => {
      await tabTo(p, '.nav-item[data-view="tools"]');
      await p.page.keyboard.press('Enter');
    }, want: 'h1 Your tools', keyboard: true },
  ];
  for (const c of cases) {
    await c.go();
    await p.page.waitForSelector(`.view-root[data-view="${c.view}"]`);
    await settle(p);
    assert.equal(await focused(p), c.want, c.name);
    // A heading the user can see, and after a key its ring shows where the
    // focus went.
    const ring = await p.page.evaluate(() => {
      const h = document.activeElement;
      const r = h.getBoundingClientRect();
      return { seen: r.width > 2 && r.height > 2, outline: getComputedStyle(h).outlineStyle, visible: h.matches(':focus-visible') };
    });
    assert.ok(ring.seen, `${c.name}: the heading is shown`);
    if (c.keyboard) assert.ok(ring.visible, `${c.name}: the focus came by a key`);
    if (ring.visible) assert.notEqual(ring.outline, 'none', `${c.name}: its focus ring shows`);
    await p.page.keyboard.press('Tab');
    assert.ok(await p.page.evaluate(() => Boolean(document.activeElement.closest('#content'))), `${c.name}: Tab goes on into the view`);
  }
  await p.close();
});

// Presses Tab until the focus is on the control a screen reader names `want`.
async function tabToNamed(p, want, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if (await focused(p) === want) return;
    await p.page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${want}; the focus is on ${await focused(p)}`);
}

// Whether the button named `name` is disabled now ('gone' when there is none).
const disabledNamed = (p, name) => p.page.evaluate((n) => {
  const button = [...document.querySelectorAll('button')]
    .find((b) => (b.getAttribute('aria-label') ?? b.textContent).replace(/\s+/g, ' ').trim() === n);
  return button ? button.disabled : 'gone';
}, name);

// Presses Enter on the button `name` while `cmd` is held, then releases it
// with `answer`; answers what has the focus once the button is enabled.
async function busyThenFocus(p, { name, busy, cmd, answer }) {
  await tabToNamed(p, `button ${name}`);
  const gate = p.bridge.hold(cmd);
  await p.page.keyboard.press('Enter');
  await until(p, (n) => [...document.querySelectorAll('button')].some((b) => b.disabled && b.textContent.trim() === n), busy,
    { what: `${name} busy` });
  gate.release(answer);
  for (let i = 0; i < 200 && await disabledNamed(p, name) !== false; i++) await settle(p);
  await settle(p);
  return focused(p);
}

test('a control disabled while busy has the focus again when it is enabled', async () => {
  const fails = (message) => ({ error: { code: 'internal', message } });
  const cases = [
    { name: 'Pause routing', busy: 'Pause routing', view: 'tools', cmd: 'proxy_pause', answer: { value: { failed: [] } } },
    { name: 'Look for tools again', busy: 'Looking for tools…', view: 'diagnostics', cmd: 'detect_tools', answer: { value: [] } },
    { name: 'Export support bundle', busy: 'Choose where to save the file…', view: 'diagnostics', cmd: 'export_support_bundle',
      answer: fails('disk full') },
    { name: 'Preview Route', busy: 'Routing…', view: 'diagnostics', cmd: 'routing_preview', answer: fails('upstream down'),
      before: async (p) => {
        await p.page.click('.diag-tab[data-tab="routing"]');
        await p.page.fill('#rt-prompt', 'write a parser');
      } },
    { name: 'Check for updates', busy: 'Checking…', view: 'settings', cmd: 'check_for_update', answer: { value: null } },
  ];
  for (const c of cases) {
    const p = await openShell(c.view);
    if (c.before) await c.before(p);
    assert.equal(await busyThenFocus(p, c), `button ${c.name}`, c.name);
    await p.close();
  }
});

test('Reset Vorn Desktop, confirmed: after the settings are drawn again the focus is on the new reset button', async () => {
  const p = await openShell('settings', { reset_all: { value: { disconnected: [], failed: [] } }, clear_api_key: { value: null } });
  await tabToNamed(p, 'button Reset Vorn Desktop');
  await p.page.evaluate(() => { document.activeElement.__old = true; });
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('reset-dialog').open);
  await tabTo(p, '#reset-confirm-btn');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('settings-toast').textContent === 'Vorn Desktop reset.');
  await settle(p);
  assert.equal(await focused(p), 'button Reset Vorn Desktop');
  assert.equal(await p.page.evaluate(() => document.activeElement.__old), undefined, 'the button drawn anew');
  await p.close();
});

test('a failed browser sign-in gives the focus back to "Sign in to Vorn"', async () => {
  const p = await openView(ui, 'wizard', { where: 'page', viewport: { width: 540, height: 560 },
    answers: { detect_tools: { value: [W.descriptor('codex')] }, get_api_key_status: { value: { configured: false, key_tail: null } } } });
  await scanAnswered(p);
  await advance(p, 1300);
  await until(p, () => document.getElementById('connectLabel')?.textContent === 'Sign in to Vorn');
  await tabTo(p, '#connectBtn');
  await p.page.keyboard.press('Enter');
  await tabTo(p, '[data-action="signin-browser"]');
  const gate = p.bridge.hold('begin_browser_signin');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('[data-action="signin-browser"]').disabled);
  gate.release({ error: { code: 'internal', message: 'browser did not open' } });
  await until(p, () => !document.querySelector('[data-action="signin-browser"]').disabled);
  await settle(p);
  assert.equal(await focused(p), 'button Sign in to Vorn');
  await p.close();
});

// Focuses the first or the last control that Tab stops at in the page.
const focusStop = (p, which) => p.page.evaluate((w) => {
  const stops = [...document.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), '
    + 'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])')].filter((n) => n.getClientRects().length > 0 && !n.closest('[inert]'));
  (w === 'first' ? stops[0] : stops.at(-1)).focus();
}, which);

test('Tab past the last control of every window comes to its first, Shift+Tab past the first to its last', async () => {
  const pages = [
    { name: 'shell', open: () => openShell('tools') },
    { name: 'logs window', open: () => openView(ui, 'logs', { where: 'page', answers: VIEW_ANSWERS }) },
    { name: 'diagnostics window', open: () => openView(ui, 'diagnostics', { where: 'page', answers: VIEW_ANSWERS }) },
    { name: 'inspector window', open: () => openView(ui, 'inspector', { where: 'page', answers: VIEW_ANSWERS }) },
    { name: 'wizard window', open: async () => {
      const p = await openView(ui, 'wizard', { where: 'page', answers: { detect_tools: { value: [W.descriptor('codex')] },
        get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } } } });
      await scanAnswered(p);
      await advance(p, 1300);
      await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
      return p;
    } },
  ];
  for (const w of pages) {
    const p = await w.open();
    await settle(p);
    await focusStop(p, 'first');
    const first = await focused(p);
    await focusStop(p, 'last');
    const last = await focused(p);
    await p.page.keyboard.press('Tab');
    assert.equal(await focused(p), first, `${w.name}: Tab from the last control`);
    await p.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(p), last, `${w.name}: Shift+Tab from the first control`);
    await p.close();
  }
});

test('drift dialog: Escape closes the window as its close button does; with the confirmation shown it closes that', async () => {
  const p = await openView(ui, 'drift/index.html?tool=codex', { where: 'raw', viewport: { width: 480, height: 320 },
    answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] } } });
  await until(p, () => !document.getElementById('drift-keep').disabled, undefined, { what: 'render' });
  await tabTo(p, '#drift-keep');
  await p.page.keyboard.press('Enter');
  await until(p, () => !document.getElementById('drift-confirm').hidden);
  await p.page.keyboard.press('Escape');
  assert.equal(await focused(p), 'button Keep my edits', 'the confirmation closes onto its opener');
  await settle(p);
  assert.equal(p.bridge.ops('close').length, 0, 'and the window stays');
  await p.page.keyboard.press('Escape');
  assert.equal((await opsReach(p, 'close', 1)).length, 1, 'Escape closes the window');
  await p.close();
});

// After a bulk action the focus is on the control that follows it: "Done"
// when the sheet stays to show what failed, the control that opened the
// sheet when it is still shown, else the view's first control.
test('after Connect all and Disconnect all the focus is on the control that follows', async () => {
  const before = [W.wiring('codex', 'routed', { wired: true, name: 'Codex CLI' }), W.wiring('cursor', 'unconfigured', { name: 'Cursor' }),
    W.wiring('zed', 'unconfigured', { name: 'Zed' })];
  const routed = (id) => W.wiring(id, 'routed', { wired: true });
  const cases = [
    { name: 'Connect all, every tool connected: the header menu, as "Connect all" is gone', opener: '#ct-setup-all',
      go: 'Connect', answers: { connect_tool: { value: W.receipt('cursor') } },
      after: [routed('codex'), routed('cursor'), routed('zed')], want: 'button More actions' },
    { name: 'Connect all, one failed: Done', opener: '#ct-setup-all', go: 'Connect',
      answers: { connect_tool: (args) => (args.id === 'zed' ? { error: { code: 'io', message: 'read-only' } } : { value: W.receipt(args.id) }) },
      after: [routed('codex'), routed('cursor'), W.wiring('zed', 'unconfigured')], want: 'button Done' },
    { name: 'Disconnect all, every tool restored: the zero state\'s Connect all', opener: '#ct-header-menu', menu: true,
      go: 'Disconnect all', answers: { reset_all: { value: { disconnected: [{ tool: 'codex', restored_from_backup: true }], failed: [] } } },
      after: [W.wiring('codex', 'unconfigured'), W.wiring('cursor', 'unconfigured'), W.wiring('zed', 'unconfigured')],
      want: 'button Connect all 3' },
    { name: 'Disconnect all, one failed: Done', opener: '#ct-header-menu', menu: true, go: 'Disconnect all',
      answers: { reset_all: { value: { disconnected: [], failed: [{ tool: 'codex', reason: 'read-only' }] } } },
      after: before, want: 'button Done' },
  ];
  for (const c of cases) {
    const p = await openShell('tools', { list_tools: { value: before }, ...c.answers });
    await tabTo(p, c.opener);
    await p.page.keyboard.press('Enter');
    if (c.menu) {
      await until(p, () => document.querySelector('.ct-menu-item'));
      await p.page.keyboard.press('Enter');
    }
    await until(p, () => document.querySelector('.ct-sheet'), undefined, { what: `${c.name}: the sheet` });
    p.bridge.answer('list_tools', { value: c.after });
    await tabToNamed(p, `button ${c.go}`);
    await p.page.keyboard.press('Enter');
    await until(p, () => !document.querySelector('.ct-sheet') || [...document.querySelectorAll('.ct-sheet button')]
      .some((b) => b.textContent === 'Done' && !b.disabled), undefined, { what: `${c.name}: the end of the run` });
    await settle(p);
    assert.equal(await focused(p), c.want, c.name);
    await p.close();
  }
});
