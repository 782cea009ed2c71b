// The popover page: no window shows it on Linux, so the stand-in bridge plays
// the desktop's shown and hidden events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, deferred, openView, texts } from './views.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const STATUS = { ipc_version: '1', daemon_version: '0.3.5', uptime_secs: 5, api_key_configured: true,
  upstream_base: 'https://api.vorn.dev', listen_port: 7878, proxy_state: 'running', paused: false };
const desc = (id, name = id) => ({ id, name, version: null, config_path: `/home/u/.${id}`, extra_paths: [] });
const receipt = (tool) => ({ tool, managed_hash: 'h', config_path: '/x', backup_dir: '/b', proxy_base: 'http://127.0.0.1:7878', installed_at: '2026-06-13T10:00:00Z' });
const TOOLS = [
  { id: 'zed', status: 'unconfigured', descriptor: null, receipt: null },
  { id: 'cursor', status: 'drifted', descriptor: desc('cursor', 'Cursor'), receipt: receipt('cursor') },
  { id: 'aider', status: 'orphaned', descriptor: null, receipt: receipt('aider') },
  { id: 'codex', status: 'routed', descriptor: desc('codex', HOSTILE[0]), receipt: receipt('codex') },
  { id: 'claude-code', status: 'unconfigured', descriptor: desc('claude-code', 'Claude Code'), receipt: null },
];
const MENU = { status: STATUS, account_email: 'ada@example.com', spend_today_usd: 0, savings_today_usd: 0,
  tools: TOOLS, last_route: null, unread_notifications: 0, built_at: '2026-06-13T12:00:00Z', paused: false };
const open = (answers, opts = {}) => openView(ui, 'popover', { where: 'page', answers: {
  popover_is_visible: { value: false }, popover_hide: { value: null }, ...answers }, viewport: { width: 340, height: 480 }, ...opts });

test('boot skeleton, then the shown panel with account, listing rule and attention', async () => {
  const p = await open({ get_menu: { value: MENU }, list_tools: { value: TOOLS } });
  const { page, bridge } = p;
  await p.settle();
  assert.equal(await page.locator('#skeleton').isVisible(), true);
  assert.deepEqual([await page.locator('#hero-amount').textContent(), await page.locator('#hero-label').textContent(),
    await page.locator('#hero-sub').textContent()], ['0', 'tools connected', 'Routing paused']);
  assert.deepEqual(await texts(page, '#acct-label, #acct-sub, #acct-action, #acct-avatar'), ['V', 'Checking…', 'Not signed in', 'Sign in']);
  await p.shot('popover-340x480-boot');
  assert.equal(bridge.calls('get_menu').length, 0, 'a hidden panel reads nothing');

  await bridge.emit('popover://shown');
  await p.settle();
  assert.equal(await page.locator('#skeleton').isHidden(), true);
  assert.deepEqual(await page.locator('.tool-row').evaluateAll((r) => r.map((x) => x.dataset.id)),
    ['claude-code', 'codex', 'cursor', 'aider'], 'never-detected tools are left out; popular first');
  assert.equal(await page.locator('.tool-name').nth(1).textContent(), HOSTILE[0]);
  assert.equal(await page.locator('.tool-row[data-id="aider"] .tool-name').textContent(), 'aider');
  assert.equal(await page.locator('#attention-count').textContent(), '2 need attention');
  assert.deepEqual(await texts(page, '.action-pill'), ['Reapply Vorn', 'Remove leftover']);
  assert.equal(await page.locator('.action-pill.destructive').textContent(), 'Remove leftover');
  assert.deepEqual(await texts(page, '#acct-label, #acct-sub, #acct-action, #acct-avatar'), ['A', 'ada@example.com', 'Vorn Router', 'Manage']);
  assert.equal(await page.locator('#hero-amount').textContent(), '1');
  assert.equal(await page.locator('#hero-label').textContent(), 'tool connected');
  assert.equal(await page.locator('#proxy-pill').isVisible(), true);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await p.shot('popover-340x480-shown');

  await page.locator('.tool-row[data-id="cursor"] .action-pill').click();
  await page.locator('#acct-row').click();
  await page.locator('#foot-settings').click();
  await p.settle();
  assert.deepEqual(bridge.calls('open_drift_modal').map((c) => c.args), [{ toolId: 'cursor' }]);
  assert.deepEqual(bridge.calls('open_url').map((c) => c.args), [{ url: 'https://vorn.dev/dashboard' }]);
  assert.equal(bridge.calls('open_settings').length, 1);

  const keyed = { ...MENU, account_email: null, status: { ...STATUS, api_key_configured: false, proxy_state: 'stopped' } };
  bridge.answer('get_menu', { value: keyed });
  bridge.answer('list_tools', { value: [TOOLS[1]] });
  await page.clock.runFor(4000);
  await p.settle();
  assert.deepEqual(await texts(page, '#acct-label, #acct-sub, #acct-action, #acct-avatar'), ['V', 'Sign in', 'Not signed in', 'Sign in']);
  assert.equal(await page.locator('#attention-count').textContent(), '1 needs attention');
  assert.equal(await page.locator('#acct-row').isVisible(), true);
  assert.equal(await page.locator('#proxy-pill').isHidden(), true);
  assert.equal(await page.locator('#hero-sub').textContent(), 'Routing paused');

  // A pasted key in use: no account line, as in the tray.
  bridge.answer('get_menu', { value: { ...MENU, account_email: null } });
  await page.clock.runFor(4000);
  await p.settle();
  assert.equal(await page.locator('#acct-row').isHidden(), true);
  assert.deepEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length]), [0, 0]);
  await p.close();
});

test('polling only while shown; blur and a hidden document stop it', async () => {
  const p = await open({ get_menu: { value: MENU }, list_tools: { value: TOOLS } });
  const { page, bridge } = p;
  await bridge.emit('popover://shown');
  await p.settle();
  await page.clock.runFor(8000);
  await p.settle();
  assert.equal(bridge.calls('get_menu').length, 3, 'at show and every 4 s');
  await bridge.emit('popover://hidden');
  await page.clock.runFor(12_000);
  assert.equal(bridge.calls('get_menu').length, 3, 'hidden: no poll');
  await bridge.emit('vorn://tool-wired', 'codex');
  assert.equal(bridge.calls('get_menu').length, 3, 'events are ignored while hidden');

  await bridge.emit('popover://shown');
  await p.settle();
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.clock.runFor(12_000);
  assert.equal(bridge.calls('get_menu').length, 4, 'blur stops the poll');
  await bridge.emit('popover://shown');
  await p.settle();
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.clock.runFor(12_000);
  assert.equal(bridge.calls('get_menu').length, 5, 'a hidden document stops the poll');
  await p.close();
});

test('flips: pending label, drift refusal, reverse-order answers, keys', async () => {
  const p = await open({ get_menu: { value: { ...MENU, tools: TOOLS } }, list_tools: { reject: 'busy' } });
  const { page, bridge } = p;
  await bridge.emit('popover://shown');
  await p.settle();
  assert.equal(await page.locator('.tool-row').count(), 4, 'the menu list stands in for a failed tool list');

  const gate = bridge.hold('connect_tool');
  await page.locator('.tool-row[data-id="claude-code"] [role="switch"]').click();
  assert.equal(await page.locator('.tool-row[data-id="claude-code"] .tool-status').textContent(), 'Connecting…');
  assert.equal(await page.locator('.tool-row[data-id="claude-code"]').getAttribute('data-pending'), 'true');
  await page.locator('.tool-row[data-id="claude-code"]').focus();
  await page.keyboard.press(' ');
  assert.equal(gate.waiting(), 1, 'Space on a disabled switch starts nothing');
  gate.release({ error: { code: 'drift', message: 'config changed' } });
  await p.settle();
  assert.deepEqual(bridge.calls('open_drift_modal').map((c) => c.args), [{ toolId: 'claude-code' }]);
  assert.equal(await page.locator('.tool-row[data-id="claude-code"] .tool-status').textContent(), 'Ready to connect');

  // Two refreshes answered in reverse order: only the newer one renders.
  const first = deferred();
  const second = deferred();
  let n = 0;
  bridge.answer('get_menu', async () => ((n += 1) === 1 ? first.promise : second.promise));
  await bridge.emit('vorn://tool-wired', 'x');
  await bridge.emit('vorn://tool-unwired', 'x');
  second.resolve({ value: { ...MENU, tools: [TOOLS[3]] } });
  await p.settle();
  first.resolve({ value: { ...MENU, tools: TOOLS } });
  await p.settle();
  assert.deepEqual(await page.locator('.tool-row').evaluateAll((r) => r.map((x) => x.dataset.id)), ['codex']);

  bridge.answer('get_menu', { value: MENU });
  await page.clock.runFor(4000);
  await p.settle();
  await page.locator('body').focus();
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'aider', 'up with nothing focused: last');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'claude-code', 'down on the last wraps');
  await page.keyboard.press('Escape');
  await p.settle();
  assert.equal(bridge.calls('popover_hide').length, 1);
  await page.locator('.tool-row[data-id="codex"]').focus();
  bridge.answer('disconnect_tool', { value: { tool: 'codex', restored_from_backup: true } });
  await page.keyboard.press(' ');
  await p.settle();
  assert.deepEqual(bridge.calls('disconnect_tool').map((c) => c.args), [{ id: 'codex' }]);
  await p.close();
});

test('the scroll button shows only past 4 px of overflow', async () => {
  for (const [extra, shown] of [[0, false], [4, false], [5, true]]) {
    const p = await open({ get_menu: { value: MENU }, list_tools: { value: TOOLS } });
    const { page, bridge } = p;
    await bridge.emit('popover://shown');
    await p.settle();
    // Replace the content by one block exactly `extra` px taller than the area.
    await page.evaluate((px) => {
      const area = document.getElementById('cp-scroll');
      for (const child of area.children) child.style.display = 'none';
      const pad = document.createElement('div');
      pad.style.height = `${area.clientHeight + px}px`;
      area.append(pad);
      area.dispatchEvent(new Event('scroll'));
    }, extra);
    const overflow = await page.locator('#cp-scroll').evaluate((a) => a.scrollHeight - a.clientHeight);
    assert.equal(overflow, extra, 'fixture overflow');
    assert.equal(await page.locator('#cp-more').isVisible(), shown, `${extra} px`);
    if (shown) await p.shot('popover-340x480-overflow');
    await p.close();
  }
});
