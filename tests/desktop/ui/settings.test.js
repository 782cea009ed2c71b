// The settings view in the bare host (it has no window of its own).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, openView, texts } from './views.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const STUB = (detail) => ({ error: { code: 'internal', message: `not implemented in CLI1 backend: ${detail}` } });
const STUBS = {
  set_default_tier: STUB('set_default_tier — CLI4 will land /api/settings'),
  set_cost_cap: STUB('set_cost_cap — CLI4 will land /api/settings'),
  set_telemetry: STUB('set_telemetry — pending /api/settings (default off)'),
  set_launch_at_login: STUB('set_launch_at_login — pending OS-level launch agent wiring'),
  set_tool_data_share: STUB('set_tool_data_share — pending /api/settings'),
};
const TIERS = [
  { id: 'vorn-auto', label: 'Pathfinder', description: 'Vorn picks per request', recommended: true },
  { id: 'vorn-fast', label: 'Quick Track', description: 'Fastest + cheapest', recommended: false },
  { id: 'vorn-standard', label: 'Steady Hand', description: 'Balanced cost/quality', recommended: false },
  { id: 'vorn-reasoning', label: 'Long Mind', description: 'Best quality, slower', recommended: false },
];
const TOOLS = [
  { id: 'claude-desktop', status: 'unconfigured', descriptor: null, receipt: null },
  { id: 'codex', status: 'routed', descriptor: { id: 'codex', name: HOSTILE[0], config_path: '/x' }, receipt: null },
];
const STATUS = { ipc_version: '1', daemon_version: '0.3.5', uptime_secs: 5, api_key_configured: true,
  upstream_base: 'https://api.vorn.dev', listen_port: 7878, proxy_state: 'running', paused: false };
const answers = (over = {}) => ({ list_tiers: { value: TIERS }, list_tools: { value: TOOLS },
  daemon_status: { value: STATUS }, ...STUBS, ...over });
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vorn.settings.v1')));
const withStored = (text) => async (page) => {
  await page.addInitScript((t) => { if (!sessionStorage.getItem('seeded')) { localStorage.setItem('vorn.settings.v1', t); sessionStorage.setItem('seeded', '1'); } }, text);
};
const toast = (page) => page.locator('#settings-toast').textContent();

test('first start: defaults, and every choice reverts with its exact warning', async () => {
  const p = await openView(ui, 'settings', { answers: answers() });
  const { page, bridge } = p;
  await p.settle();
  assert.equal(await page.locator('#default-tier').inputValue(), 'vorn-auto');
  assert.deepEqual(await texts(page, '#default-tier option'), ['Pathfinder — Vorn picks per request',
    'Quick Track — Fastest + cheapest', 'Steady Hand — Balanced cost/quality', 'Long Mind — Best quality, slower']);
  assert.equal(await page.locator('#cost-cap').inputValue(), '');
  assert.equal(await page.locator('#launch-at-login').isChecked(), true);
  assert.equal(await page.locator('#telemetry').isChecked(), false);
  assert.deepEqual(await texts(page, '.settings-privacy-name'), ['Claude Desktop', HOSTILE[0]]);
  assert.deepEqual(await page.locator('.settings-privacy-row input').evaluateAll((b) => b.map((x) => x.checked)), [true, true]);
  assert.deepEqual(await texts(page, '.settings-about dd'), ['0.3.5', '0.3.5', '1', 'https://api.vorn.dev']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await p.shot('settings-host-960x680-general');

  await page.locator('#default-tier').selectOption('vorn-fast');
  await p.settle();
  assert.equal(await toast(page), 'internal: not implemented in CLI1 backend: set_default_tier — CLI4 will land /api/settings');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'warn');
  assert.equal(await page.locator('#default-tier').inputValue(), 'vorn-auto');
  assert.equal((await stored(page)).default_tier, 'vorn-auto');
  assert.deepEqual(bridge.calls('set_default_tier')[0].args, { tier: 'vorn-fast' });

  await page.locator('#cost-cap').fill('2.5');
  await page.getByRole('button', { name: 'Save' }).click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_cost_cap')[0].args, { usdPerDay: 2.5 });
  assert.equal(await page.locator('#cost-cap').inputValue(), '');
  assert.equal((await stored(page)).cost_cap_usd, null);
  assert.match(await toast(page), /set_cost_cap — CLI4/);
  await page.getByRole('button', { name: 'Save' }).click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_cost_cap')[1].args, { usdPerDay: null }, 'empty means no cap');
  for (const bad of ['-1', '1e400']) {
    await page.locator('#cost-cap').fill('');
    await page.locator('#cost-cap').focus();
    await page.keyboard.type(bad);
    await page.getByRole('button', { name: 'Save' }).click();
    assert.equal(await toast(page), 'Cost cap must be a non-negative number.');
    assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'error');
  }
  assert.equal(bridge.calls('set_cost_cap').length, 2);

  await page.locator('#telemetry').click();
  await p.settle();
  assert.equal(await page.locator('#telemetry').isChecked(), false);
  assert.match(await toast(page), /set_telemetry — pending \/api\/settings \(default off\)$/);
  await page.locator('#launch-at-login').click();
  await p.settle();
  assert.equal(await page.locator('#launch-at-login').isChecked(), true);
  assert.deepEqual(bridge.calls('set_launch_at_login')[0].args, { enabled: false });
  await page.locator('.settings-privacy-row input').first().click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_tool_data_share')[0].args, { toolId: 'claude-desktop', allow: false });
  assert.equal(await page.locator('.settings-privacy-row input').first().isChecked(), true);
  assert.deepEqual((await stored(page)).tool_data_share, { 'claude-desktop': true });
  assert.equal(await toast(page), 'internal: not implemented in CLI1 backend: set_tool_data_share — pending /api/settings');

  await page.clock.runFor(3199);
  assert.equal(await page.locator('#settings-toast').isVisible(), true);
  await page.clock.runFor(1);
  assert.equal(await page.locator('#settings-toast').isHidden(), true, 'toast 3.2 s');
  const before = bridge.calls().length;
  await page.clock.runFor(60_000);
  assert.equal(bridge.calls().length, before, 'no polling');

  await page.locator('.settings-nav-item[data-panel="about"]').click();
  assert.deepEqual(await page.locator('.settings-nav-item').evaluateAll((b) => b.map((x) =>
    [x.classList.contains('active'), x.getAttribute('aria-selected'), x.getAttribute('aria-current')])),
  [[false, 'false', null], [false, 'false', null], [true, 'true', 'true'], [false, 'false', null]]);
  await page.clock.runFor(1000);
  await p.shot('settings-host-960x680-about');

  bridge.answer('open_wizard', { error: { code: 'internal', message: 'window: no display' } });
  await page.getByRole('button', { name: 'Re-run setup' }).click();
  await p.settle();
  assert.equal(await toast(page), 'internal: window: no display');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'error');
  await p.close();
});

test('daemon down, an unknown stored tier and invalid stored text', async () => {
  const down = { error: { code: 'internal', message: 'error sending request' } };
  const p = await openView(ui, 'settings', {
    answers: answers({ list_tiers: down, list_tools: down, daemon_status: down }),
    setup: withStored('{"default_tier":"pinned-old","tool_data_share":{"codex":false}}'),
  });
  const { page } = p;
  await p.settle();
  assert.equal(await page.locator('#default-tier option').count(), 4, 'fallback tiers');
  assert.equal(await page.locator('#default-tier').inputValue(), 'vorn-auto', 'the first tier shows');
  assert.equal(await page.locator('.settings-section[data-panel="general"] .settings-hint').textContent(), 'Pick a default tier.');
  assert.equal((await stored(page)).default_tier, 'pinned-old', 'the record keeps its id');
  assert.deepEqual(await texts(page, '.settings-section[data-panel="privacy"] .settings-hint'),
    ['Tool list unavailable — start the daemon to manage per-tool privacy.']);
  assert.deepEqual(await texts(page, '.settings-about dd'), ['0.3.5', 'unavailable', '—', '—']);
  assert.equal(await page.getByText("Daemon unreachable. Version info will refresh once it's running.").count(), 1);
  await page.locator('#default-tier').selectOption('vorn-fast');
  await p.settle();
  assert.equal(await page.locator('#default-tier').inputValue(), 'vorn-auto');
  assert.equal((await stored(page)).default_tier, 'pinned-old');
  await p.close();

  const q = await openView(ui, 'settings', { answers: answers(), setup: withStored('{not json') });
  await q.settle();
  assert.equal(await q.page.locator('#default-tier').inputValue(), 'vorn-auto');
  await q.page.locator('#telemetry').click();
  await q.settle();
  assert.equal((await stored(q.page)).telemetry_enabled, false, 'overwritten with the defaults on the first change');
  await q.close();
});

test('reset: cancelled, Escape, confirmed, partial, failed; and no bridge', async () => {
  const p = await openView(ui, 'settings', { answers: answers({
    reset_all: { value: { disconnected: [], failed: [] } }, clear_api_key: { value: { configured: false, key_tail: null } },
  }), setup: withStored('{"default_tier":"vorn-fast","telemetry_enabled":true}') });
  const { page, bridge } = p;
  await p.settle();
  const reset = () => page.getByRole('button', { name: 'Reset Vorn Desktop' }).click();
  await reset();
  await page.getByRole('button', { name: 'Cancel' }).click();
  await reset();
  await p.shot('settings-host-960x680-reset-dialog');
  await page.keyboard.press('Escape');
  await p.settle();
  assert.equal(bridge.calls('reset_all').length, 0, 'Cancel and Escape reset nothing');

  await reset();
  await page.locator('#reset-confirm-btn').click();
  await p.settle();
  assert.deepEqual(bridge.calls().filter((c) => /reset_all|clear_api_key/.test(c.cmd)).map((c) => c.cmd), ['reset_all', 'clear_api_key']);
  assert.equal(await toast(page), 'Vorn Desktop reset.');
  assert.equal((await stored(page)).default_tier, 'vorn-auto');
  assert.equal(await page.locator('#telemetry').isChecked(), false);
  assert.equal(bridge.calls('list_tiers').length, 2, 'the view reloads');

  bridge.answer('reset_all', { value: { disconnected: [], failed: [{ tool: HOSTILE[0], reason: 'backup missing' }] } });
  bridge.answer('clear_api_key', { error: { code: 'internal', message: 'Sign-out halted: could not restore codex' } });
  await reset();
  await page.locator('#reset-confirm-btn').click();
  await p.settle();
  assert.equal(await toast(page), `Reset incomplete: could not restore ${HOSTILE[0]}: backup missing; `
    + 'API key not cleared (internal: Sign-out halted: could not restore codex)');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'warn');

  bridge.answer('reset_all', { error: { code: 'internal', message: 'error sending request' } });
  await page.locator('#telemetry').evaluate((b) => b.click());
  await p.settle();
  const calls = bridge.calls('clear_api_key').length;
  await reset();
  await page.locator('#reset-confirm-btn').click();
  await p.settle();
  assert.equal(await toast(page), 'internal: error sending request');
  assert.equal(bridge.calls('clear_api_key').length, calls, 'a failed reset clears nothing');
  assert.equal(await page.locator('#reset-confirm-btn').isDisabled(), false);
  await p.close();

  const q = await openView(ui, 'settings', { bridge: false });
  await q.settle();
  assert.deepEqual(await texts(q.page, '.settings-about dd'), ['—', 'unavailable', '—', '—']);
  await q.page.locator('#telemetry').click();
  await q.settle();
  assert.match(await toast(q.page), /page bridge unavailable/);
  await q.page.getByRole('button', { name: 'Check for updates' }).click();
  assert.equal(await toast(q.page), 'Updates are unavailable in this build.');
  await q.close();
});
