// The shell, its wizard sheet, the wizard's own window and the tools view
// driven with the keyboard alone: where the focus goes, and that it stays
// where the user was or on a control that is shown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import {
  until, pausedClock, advance, settle, scanAnswered, viewShown, opsReach, focusName, tabTo, openToolsShell,
} from './page-kit.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const openShell = (options) => openToolsShell(ui, options);

const focusInSheet = (p) => p.page.evaluate(() => {
  const sheet = document.querySelector('#sheet-scrim .sheet');
  return sheet.contains(document.activeElement);
});

const DETECTED = [W.descriptor('codex', { name: 'Codex CLI' }), W.descriptor('cursor', { name: 'Cursor' })];
const SIGNED_OUT = W.menu({ account_email: null }, { api_key_configured: false });

test('wizard sheet: the shell behind is inert, Tab and Shift+Tab stay inside, closing returns the focus', async () => {
  const p = await openShell({
    menu: SIGNED_OUT,
    answers: { detect_tools: { value: DETECTED }, get_api_key_status: { value: { configured: false, key_tail: null } } },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'), undefined, { what: 'the sheet' });
  assert.ok(await focusInSheet(p), `the sheet takes the focus, not ${await focusName(p)}`);
  const inert = () => p.page.evaluate(() => ['.chrome', '.shell-body', '#pause-hint', '#update-bar']
    .map((s) => document.querySelector(s).inert));
  assert.deepEqual(await inert(), [true, true, true, true]);

  await scanAnswered(p);
  await advance(p, 1300);
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
  const forward = [];
  for (let i = 0; i < 5; i++) {
    await p.page.keyboard.press('Tab');
    assert.ok(await focusInSheet(p), `Tab ${i + 1} left the sheet for ${await focusName(p)}`);
    forward.push(await focusName(p));
  }
  assert.deepEqual(forward, ['tool codex checkbox', 'tool cursor checkbox', 'skip', '#connectBtn to-key',
    'tool codex checkbox'], 'past the last control Tab comes back to the first');
  await p.page.keyboard.press('Shift+Tab');
  assert.equal(await focusName(p), '#connectBtn to-key', 'and Shift+Tab goes back round');

  await p.page.keyboard.press('Escape');
  await until(p, () => document.getElementById('sheet-scrim').hidden);
  assert.deepEqual(await inert(), [false, false, false, false]);

  // Opened from the account chip, it gives the focus back to the chip.
  await tabTo(p, '#account-chip');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('#sheet-host .onboard'));
  assert.ok(await focusInSheet(p));
  await p.page.keyboard.press('Escape');
  await until(p, () => document.getElementById('sheet-scrim').hidden);
  assert.equal(await focusName(p), '#account-chip');
  p.assertClean();
  await p.close();
});

test('wizard tool rows: checkboxes that Space and Enter toggle, with a focus ring', async () => {
  const p = await openShell({
    menu: SIGNED_OUT,
    answers: {
      detect_tools: { value: DETECTED },
      get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } },
      connect_tools_batch: { value: { installed: [], failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } },
    },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'));
  await scanAnswered(p);
  await advance(p, 1300);
  await until(p, () => document.getElementById('connectLabel')?.textContent === 'Connect 2 tools & route');
  await tabTo(p, '.tool-row[data-id="codex"]');
  const row = () => p.page.evaluate(() => {
    const r = document.activeElement;
    const style = getComputedStyle(r);
    return { id: r.dataset.id, role: r.getAttribute('role'), checked: r.getAttribute('aria-checked'),
      off: r.classList.contains('off'), ring: `${style.outlineStyle} ${style.outlineWidth}`,
      label: document.getElementById('connectLabel').textContent };
  });
  assert.deepEqual(await row(), { id: 'codex', role: 'checkbox', checked: 'true', off: false, ring: 'solid 2px',
    label: 'Connect 2 tools & route' });
  await p.page.keyboard.press('Space');
  assert.deepEqual(await row(), { id: 'codex', role: 'checkbox', checked: 'false', off: true, ring: 'solid 2px',
    label: 'Connect 1 tool & route' });
  await p.page.keyboard.press('Enter');
  assert.deepEqual(await row(), { id: 'codex', role: 'checkbox', checked: 'true', off: false, ring: 'solid 2px',
    label: 'Connect 2 tools & route' });

  // A tool unticked and ticked again goes last, and Enter on the button wires them.
  await tabTo(p, '#connectBtn');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelectorAll('#wireList .wire-row').length === 2);
  assert.deepEqual(p.bridge.calls('connect_tools_batch').map((c) => c.args), [{ ids: ['cursor', 'codex'] }]);
  await p.close();
});

const ROUTED = [W.wiring('cursor', 'routed', { wired: true }), W.wiring('codex', 'unconfigured'),
  W.wiring('cline', 'drifted', { wired: true })];

test('tools list: after a redraw the focus is on the same control of the same tool', async () => {
  const p = await openShell({ list: ROUTED });
  const cases = [
    { name: 'switch, through the poll', selector: '.ct-row[data-id="codex"] .ct-switch', want: 'switch tool codex switch',
      redraw: () => advance(p, 15000) },
    { name: 'more button, through Ctrl+R', selector: '.ct-row[data-id="cursor"] .ct-more', want: 'more tool cursor',
      redraw: () => p.page.keyboard.press('Control+r') },
    { name: 'fix button, through an event', selector: '.ct-row[data-id="cline"] .ct-fix', want: 'fix tool cline',
      redraw: () => p.bridge.emit('vorn://daemon-status-changed') },
  ];
  for (const c of cases) {
    await tabTo(p, c.selector);
    await p.page.evaluate(() => { document.activeElement.__old = true; });
    const reads = p.bridge.calls('list_tools').length;
    // The list comes back in another order, with one more tool.
    p.bridge.answer('list_tools', { value: [W.wiring('zed', 'routed', { wired: true }), ...ROUTED].reverse() });
    await c.redraw();
    await until(p, (n) => document.querySelectorAll('#ct-tbody .ct-row').length === n, ROUTED.length + 1,
      { what: `${c.name}: the redraw` });
    assert.ok(p.bridge.calls('list_tools').length > reads, c.name);
    assert.equal(await focusName(p), c.want, c.name);
    assert.equal(await p.page.evaluate(() => document.activeElement.__old), undefined, `${c.name}: a new element`);
    p.bridge.answer('list_tools', { value: ROUTED });
    await p.page.keyboard.press('Control+r');
    await until(p, (n) => document.querySelectorAll('#ct-tbody .ct-row').length === n, ROUTED.length);
  }
  await p.close();
});

test('a switch keeps the focus after Space or Enter, whichever way its call ends', async () => {
  const p = await openShell({ list: ROUTED });
  const cases = [
    { name: 'connect succeeds', key: 'Space', cmd: 'connect_tool', answer: { value: W.receipt('codex') },
      after: 'routed', checked: 'true' },
    { name: 'disconnect fails', key: 'Enter', cmd: 'disconnect_tool', answer: { error: { code: 'io', message: 'read-only' } },
      before: 'routed', after: 'routed', checked: 'true' },
    { name: 'connect refused for drift', key: 'Enter', cmd: 'connect_tool',
      answer: { error: { code: 'drift', message: 'file changed' } }, after: 'unconfigured', checked: 'false' },
    { name: 'the list read fails afterwards', key: 'Space', cmd: 'connect_tool', answer: { value: W.receipt('codex') },
      after: null, checked: 'false' },
  ];
  p.bridge.answer('open_drift_modal', { value: null });
  for (const c of cases) {
    const start = ROUTED.map((t) => (t.id === 'codex' ? W.wiring('codex', c.before ?? 'unconfigured', { wired: true }) : t));
    p.bridge.answer('list_tools', { value: start });
    await p.page.keyboard.press('Control+r');
    await until(p, (s) => document.querySelector('.ct-row[data-id="codex"]')?.classList.contains('off') === (s !== 'routed'),
      c.before ?? 'unconfigured', { what: `${c.name}: the start` });
    await tabTo(p, '.ct-row[data-id="codex"] .ct-switch');
    const gate = p.bridge.hold(c.cmd);
    await p.page.keyboard.press(c.key);
    await until(p, () => document.querySelector('.ct-row[data-id="codex"] .ct-switch').disabled, undefined,
      { what: `${c.name}: busy` });
    p.bridge.answer('list_tools', c.after
      ? { value: ROUTED.map((t) => (t.id === 'codex' ? W.wiring('codex', c.after, { wired: true }) : t)) }
      : { error: { code: 'internal', message: 'connection refused' } });
    gate.release(c.answer);
    await until(p, () => !document.querySelector('.ct-row[data-id="codex"] .ct-switch').disabled, undefined,
      { what: `${c.name}: settled` });
    await settle(p);
    assert.equal(await focusName(p), 'switch tool codex switch', c.name);
    assert.equal(await p.page.evaluate(() => document.activeElement.getAttribute('aria-checked')), c.checked, c.name);
  }
  await p.close();
});

// Where the focus is, when it is on a control the user can see.
const focusShown = (p) => p.page.evaluate(() => {
  const a = document.activeElement;
  return Boolean(a && a !== document.body && a.getClientRects().length > 0 && !a.closest('.screen:not(.active)'));
});

test('disconnecting the last connected tool leaves the focus on a control that is shown', async () => {
  const cases = [
    { name: 'the tool is still detected: its switch in the zero state',
      after: [W.wiring('codex', 'unconfigured')], want: 'switch tool codex switch' },
    { name: 'the tool is gone: the view\'s first control',
      after: [W.wiring('codex', 'unconfigured', { detected: false }), W.wiring('cursor', 'unconfigured')],
      want: '#ct-zero-connect-all' },
  ];
  for (const c of cases) {
    const p = await openShell({ list: [W.wiring('codex', 'routed', { wired: true }), W.wiring('cursor', 'unconfigured')] });
    await tabTo(p, '.ct-row[data-id="codex"] .ct-switch');
    p.bridge.answer('disconnect_tool', { value: { tool: 'codex', restored_from_backup: true } });
    p.bridge.answer('list_tools', { value: c.after });
    await p.page.keyboard.press('Space');
    await until(p, () => !document.getElementById('ct-zero').hidden, undefined, { what: `${c.name}: the zero state` });
    await settle(p);
    assert.equal(await focusName(p), c.want, c.name);
    assert.ok(await focusShown(p), c.name);
    await p.close();
  }
});

test('wizard: after Use key and after a failed wiring the focus is on the new screen', async () => {
  const p = await openShell({
    menu: SIGNED_OUT,
    answers: {
      detect_tools: { value: DETECTED },
      get_api_key_status: { value: { configured: false, key_tail: null } },
      set_api_key: { value: { configured: true, key_tail: 'WXYZ' } },
      connect_tools_batch: { value: { installed: [], failed: { tool: 'codex', reason: 'config is read-only' },
        rolled_back: [], rollback_failures: [], preflight_path: '/p' } },
    },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'));
  await scanAnswered(p);
  await advance(p, 1300);
  await until(p, () => document.getElementById('connectLabel')?.textContent === 'Sign in to Vorn');
  await tabTo(p, '#connectBtn');
  await p.page.keyboard.press('Enter');
  await tabTo(p, '#paste-key');
  await p.page.keyboard.type('vk-abcdefghijklmnopWXYZ');
  await tabTo(p, '#useKeyBtn');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found', undefined,
    { what: 'Use key: the tool list' });
  assert.ok(await focusShown(p), `Use key: the focus is on ${await focusName(p)}`);
  await p.page.keyboard.press('Tab');
  assert.equal(await focusName(p), 'tool codex checkbox', 'Use key: Tab reaches the first tool');

  // A failed wiring: its screen's heading is read out, then its way forward.
  await tabTo(p, '#connectBtn');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'failed', undefined,
    { what: 'the failed screen' });
  assert.equal(await focusName(p), '#failed-title');
  assert.ok(await focusShown(p));
  const order = [];
  for (let i = 0; i < 3; i++) {
    await p.page.keyboard.press('Tab');
    order.push(await focusName(p));
  }
  assert.deepEqual(order, ['skip', '#retry-all retry-wiring', '#retry-without retry-without']);
  await p.close();
});

test('wizard window: Escape closes it', async () => {
  const p = await ui.open('wizard/index.html', {
    viewport: { width: 540, height: 560 },
    answers: { detect_tools: { value: DETECTED }, get_api_key_status: { value: { configured: false, key_tail: null } } },
    setup: pausedClock,
  });
  await viewShown(p);
  await p.page.keyboard.press('Escape');
  assert.equal((await opsReach(p, 'close', 1)).length, 1);
  await p.close();
});

// A keydown as WebKitGTK sends Shift+Tab under X11 (the keysym ISO_Left_Tab):
// key "Unidentified", code "Tab". Dispatched by hand it moves no focus by
// itself, so only the page's own handling can.
const webkitShiftTab = (p) => p.page.evaluate(() => document.activeElement.dispatchEvent(new KeyboardEvent('keydown',
  { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true })));

test('wizard sheet: Shift+Tab as WebKitGTK sends it goes round; closing the first-run sheet focuses the view', async () => {
  const p = await openShell({
    menu: SIGNED_OUT, list: ROUTED,
    answers: { detect_tools: { value: DETECTED }, get_api_key_status: { value: { configured: false, key_tail: null } } },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'));
  await scanAnswered(p);
  await advance(p, 1300);
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
  await tabTo(p, '.tool-row[data-id="codex"]');
  await webkitShiftTab(p);
  assert.equal(await focusName(p), '#connectBtn to-key', 'from the first control to the last');

  // Opened by the first-run decision, the sheet has no opener to go back to.
  await tabTo(p, '.screen.active [data-action="skip"]');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('sheet-scrim').hidden);
  await until(p, () => document.activeElement?.closest('.connected-tools'), undefined, { what: 'the focus in the view' });
  assert.equal(await focusName(p), '#ct-setup-all', 'the tools view\'s first control');
  assert.ok(await focusShown(p));
  await p.close();
});

test('drift dialog: the confirmation gives the focus back to its opener; Tab goes round the dialog', async () => {
  const p = await ui.open('drift/index.html?tool=codex', {
    viewport: { width: 480, height: 320 },
    answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] },
      disconnect_tool: { error: { code: 'io', message: 'read-only' } } },
    setup: pausedClock,
  });
  await until(p, () => !document.getElementById('drift-keep').disabled, undefined, { what: 'render' });
  assert.equal(await focusName(p), '#drift-body', 'the dialog\'s text, its first stop, has the focus at once');
  const closings = [
    { name: 'Escape', close: () => p.page.keyboard.press('Escape') },
    { name: 'Cancel', close: () => p.page.keyboard.press('Enter') },
    { name: 'Disconnect that fails', close: async () => {
      await p.page.keyboard.press('Tab');
      await p.page.keyboard.press('Enter');
      await until(p, () => !document.getElementById('drift-toast').hidden, undefined, { what: 'the failure' });
    } },
  ];
  for (const c of closings) {
    await tabTo(p, '#drift-keep');
    await p.page.keyboard.press('Enter');
    await until(p, () => !document.getElementById('drift-confirm').hidden);
    assert.equal(await focusName(p), '#drift-confirm-cancel', c.name);
    await webkitShiftTab(p);
    assert.equal(await focusName(p), '#drift-confirm-ok', `${c.name}: Shift+Tab stays in the confirmation`);
    await p.page.keyboard.press('Tab');
    await c.close();
    await until(p, () => !document.getElementById('drift-keep').disabled, undefined, { what: c.name });
    assert.equal(await focusName(p), '#drift-keep', `${c.name}: back on its opener`);
  }
  const round = [];
  for (let i = 0; i < 5; i++) {
    await p.page.keyboard.press('Tab');
    round.push(await focusName(p));
  }
  assert.deepEqual(round, ['#drift-toggle-diff', '#drift-force', '#drift-body', '#drift-keep', '#drift-toggle-diff']);
  await p.close();
});

test('tools view: a confirmation closed any way gives the focus back to the control that opened it', async () => {
  const p = await openShell({ list: [W.wiring('cursor', 'routed', { wired: true }), W.wiring('gone', 'orphaned', { wired: true })] });
  const closings = [
    { name: 'Escape', close: () => p.page.keyboard.press('Escape') },
    { name: 'Cancel', close: () => p.page.keyboard.press('Enter') },
    { name: 'a click outside', close: () => p.page.mouse.click(5, 5) },
  ];
  for (const c of closings) {
    await tabTo(p, '.ct-row[data-id="gone"] .ct-fix');
    await p.page.keyboard.press('Enter');
    await until(p, () => document.querySelector('.ct-sheet'), undefined, { what: `${c.name}: the confirmation` });
    await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Tab');
    assert.equal(await focusName(p), 'button', `${c.name}: Tab goes round the confirmation's two buttons`);
    assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Cancel');
    await c.close();
    await until(p, () => !document.querySelector('.ct-sheet'), undefined, { what: `${c.name}: closed` });
    assert.equal(await focusName(p), 'fix tool gone', c.name);
  }
  assert.equal(p.bridge.calls('disconnect_tool').length, 0);
  await p.close();
});
