// The settings view in the bare host (it has no window of its own), against
// a stand-in of Vorn's service that keeps the record as the daemon does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, VIEW_ANSWERS, openView, texts } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

// The service's names for tiers and tools are the ones shown, whatever
// they are: here one of each unlike the usual.
const TIERS = [
  { id: 'vorn-auto', label: 'Pathfinder', description: 'Vorn picks per request', recommended: true },
  { id: 'vorn-fast', label: 'Quick Track', description: 'Fastest + cheapest', recommended: false },
  { id: 'vorn-standard', label: 'Steady Hand', description: 'Balanced cost/quality', recommended: false },
  { id: 'vorn-reasoning', label: 'Deep Think', description: 'Best quality, slower', recommended: false },
];
const TOOLS = [
  { id: 'claude-desktop', status: 'unconfigured', descriptor: { id: 'claude-desktop', name: 'Claude for Desktop', config_path: '/y' },
    receipt: null },
  { id: 'codex', status: 'routed', descriptor: { id: 'codex', name: HOSTILE[0], config_path: '/x' }, receipt: null },
];
const STATUS = { ipc_version: '1', daemon_version: '0.3.5', uptime_secs: 5, api_key_configured: true,
  upstream_base: 'https://api.vorn.dev', listen_port: 7878, proxy_state: 'running', paused: false };
const DEFAULTS = { cost_cap_daily_usd: null, default_tier: null, tool_tier_overrides: {}, tool_data_share: {},
  telemetry_enabled: false, update_channel: 'stable' };
const AWAY = { error: { code: 'internal',
  message: 'error sending request for url (http://127.0.0.1:7878/api/settings): Could not connect to server' } };
const NOT_SAVED = "Vorn's service is not running, so the change was not saved.";

// The service: it keeps the record and answers it after each change, as
// the daemon's /api/settings does; `away` answers as the client does when
// nothing listens. Start at log-in is the desktop's autostart entry.
function service(record = {}) {
  const s = { record: structuredClone({ ...DEFAULTS, ...record }), away: false, login: 'Registered' };
  const kept = (apply) => (args) => {
    if (s.away) return AWAY;
    apply(args);
    return { value: structuredClone(s.record) };
  };
  const login = (on) => { s.login = on ? 'Registered' : 'NotRegistered'; return { value: s.login }; };
  s.answers = {
    list_tiers: () => (s.away ? AWAY : { value: TIERS }),
    list_tools: () => (s.away ? AWAY : { value: TOOLS }),
    daemon_status: () => (s.away ? AWAY : { value: STATUS }),
    get_settings: () => (s.away ? AWAY : { value: structuredClone(s.record) }),
    set_default_tier: kept(({ tier }) => { s.record.default_tier = tier; }),
    set_cost_cap: kept(({ usdPerDay }) => { s.record.cost_cap_daily_usd = usdPerDay ?? null; }),
    set_telemetry: kept(({ enabled }) => { s.record.telemetry_enabled = enabled; }),
    set_update_channel: kept(({ channel }) => { s.record.update_channel = channel; }),
    set_tool_data_share: kept(({ toolId, allow }) => {
      if (allow) delete s.record.tool_data_share[toolId];
      else s.record.tool_data_share[toolId] = false;
    }),
    reset_settings: kept(() => { s.record = structuredClone(DEFAULTS); }),
    autostart_status: () => ({ value: s.login }),
    set_autostart: ({ enabled }) => login(enabled),
    updates_itself: { value: false },
  };
  return s;
}

const cached = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vorn.settings.v2')));
const withCache = (record, tiers = null) => async (page) => {
  await page.addInitScript(([t, kept]) => {
    localStorage.setItem('vorn.settings.v2', t);
    if (kept) localStorage.setItem('vorn.tiers.v1', kept);
  }, [JSON.stringify({ ...DEFAULTS, ...record }), tiers && JSON.stringify(tiers)]);
};
const toast = (page) => page.locator('#settings-toast').textContent();
const kind = (page) => page.locator('#settings-toast').getAttribute('data-kind');
const checks = (page) => page.locator('.settings-privacy-row input').evaluateAll((b) => b.map((x) => x.checked));

// What every control shows.
async function shown(page) {
  return {
    tier: await page.locator('#default-tier').inputValue(),
    cap: await page.locator('#cost-cap').inputValue(),
    login: await page.locator('#launch-at-login').isChecked(),
    telemetry: await page.locator('#telemetry').isChecked(),
    channel: await page.locator('#update-channel').inputValue(),
    shares: await checks(page),
  };
}

test('every control changes the stored record, and each opening reads it again', async () => {
  const s = service();
  const p = await openView(ui, 'settings', { answers: s.answers });
  const { page, bridge } = p;
  await p.settle();
  assert.deepEqual(await shown(page),
    { tier: 'vorn-auto', cap: '', login: true, telemetry: false, channel: 'stable', shares: [true, true] });
  assert.deepEqual(await texts(page, '#default-tier option'), ['Pathfinder — Vorn picks per request',
    'Quick Track — Fastest + cheapest', 'Steady Hand — Balanced cost/quality', 'Deep Think — Best quality, slower']);
  assert.deepEqual(await texts(page, '.settings-privacy-name'), ['Claude for Desktop', HOSTILE[0]]);
  assert.deepEqual(await texts(page, '.settings-about dd'), ['0.3.5', '0.3.5', 'https://api.vorn.dev']);
  assert.deepEqual(await texts(page, '.settings-about dt'), ['Vorn version', 'Service version', 'Requests go to']);
  // The header names the version where it belongs.
  assert.equal(await page.locator('#settings-version').textContent(), 'Vorn 0.3.5');
  assert.equal(await page.locator('.settings-notice').count(), 0);
  assert.ok((await texts(page, '.settings-hint')).includes(
    "Turning a tool off asks Vorn's service not to keep that tool's prompts and answers."));
  assert.ok((await texts(page, '.settings-hint')).includes(
    'Vorn never sends usage telemetry, whichever you choose; the choice is only remembered.'));
  // The update hint says what this copy does: it does not update itself.
  assert.ok((await texts(page, '.settings-hint')).includes('This copy of Vorn does not update itself. It is updated '
    + 'the way it was installed: through your package manager, or by installing a newer release.'));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await p.shot('settings-host-960x680-general');

  await page.locator('#default-tier').focus();
  await page.locator('#default-tier').selectOption('vorn-fast');
  await p.settle();
  assert.deepEqual(bridge.calls('set_default_tier').map((c) => c.args), [{ tier: 'vorn-fast' }]);
  assert.equal(s.record.default_tier, 'vorn-fast');
  assert.equal(await page.locator('.settings-section[data-panel="general"] .settings-hint').textContent(), 'Fastest + cheapest');
  assert.equal(await page.locator('#default-tier').evaluate((n) => n === document.activeElement), true, 'the focus stays');

  await page.locator('#cost-cap').fill('2.5');
  await page.getByRole('button', { name: 'Save' }).click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_cost_cap').map((c) => c.args), [{ usdPerDay: 2.5 }]);
  assert.equal(s.record.cost_cap_daily_usd, 2.5);
  assert.equal(await toast(page), 'Daily cost cap saved: $2.50 a day.');
  assert.equal(await kind(page), 'ok');
  for (const bad of ['-1', '1e400']) {
    await page.locator('#cost-cap').fill('');
    await page.locator('#cost-cap').focus();
    await page.keyboard.type(bad);
    await page.getByRole('button', { name: 'Save' }).click();
    assert.equal(await toast(page), 'Cost cap must be a non-negative number.');
    assert.equal(await kind(page), 'error');
  }
  assert.equal(bridge.calls('set_cost_cap').length, 1, 'nothing sent for a bad cap');

  await page.locator('#telemetry').click();
  await p.settle();
  assert.equal(s.record.telemetry_enabled, true);
  await page.locator('#launch-at-login').click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_autostart').map((c) => c.args), [{ enabled: false }]);
  assert.equal(s.login, 'NotRegistered');
  await page.locator('.settings-privacy-row input').first().click();
  await p.settle();
  assert.deepEqual(bridge.calls('set_tool_data_share').map((c) => c.args), [{ toolId: 'claude-desktop', allow: false }]);
  assert.deepEqual(s.record.tool_data_share, { 'claude-desktop': false });
  await page.locator('#update-channel').selectOption('beta');
  await p.settle();
  assert.equal(s.record.update_channel, 'beta');
  const after = { tier: 'vorn-fast', cap: '2.5', login: false, telemetry: true, channel: 'beta', shares: [false, true] };
  assert.deepEqual(await shown(page), after);
  assert.deepEqual(await cached(page), s.record, 'the page keeps a copy of what was stored');
  await p.shot('settings-host-960x680-changed');

  await page.clock.runFor(3200);
  assert.equal(await page.locator('#settings-toast').isHidden(), true, 'toast 3.2 s');
  const calls = bridge.calls().length;
  await page.clock.runFor(60_000);
  assert.equal(bridge.calls().length, calls, 'no polling');

  await page.locator('.settings-nav-item[data-panel="about"]').click();
  assert.deepEqual(await page.locator('.settings-nav-item').evaluateAll((b) => b.map((x) =>
    [x.classList.contains('active'), x.getAttribute('aria-selected'), x.getAttribute('aria-current')])),
  [[false, 'false', null], [false, 'false', null], [true, 'true', 'true'], [false, 'false', null]]);
  await page.clock.runFor(1000);
  await p.shot('settings-host-960x680-about');

  bridge.answer('open_wizard', { error: { code: 'internal', message: 'window: no display' } });
  await page.getByRole('button', { name: 'Re-run setup' }).click();
  await p.settle();
  assert.equal(await toast(page), 'Set-up could not be opened: window: no display');
  await p.close();

  // Changed elsewhere meanwhile (another window, the Connected Tools view):
  // the next opening shows the service's record, not the page's copy.
  s.record.default_tier = 'vorn-reasoning';
  s.record.tool_data_share = {};
  const q = await openView(ui, 'settings', { answers: s.answers });
  await q.settle();
  assert.deepEqual(await shown(q.page), { ...after, tier: 'vorn-reasoning', shares: [true, true] });
  await q.close();
});

test("with the service away, the last record shows and changes fail in the user's words", async () => {
  const s = service({ default_tier: 'vorn-standard', cost_cap_daily_usd: 4, telemetry_enabled: true });
  s.away = true;
  const p = await openView(ui, 'settings', { answers: s.answers,
    setup: withCache({ default_tier: 'vorn-standard', cost_cap_daily_usd: 4, telemetry_enabled: true }, TIERS) });
  const { page, bridge } = p;
  await p.settle();
  assert.equal(await page.locator('.settings-notice').textContent(),
    "Vorn's service is not running. These are the settings it last had; changes can't be saved until it runs.");
  // The tiers by the names the service last gave them.
  assert.deepEqual((await texts(page, '#default-tier option')).map((t) => t.split(' — ')[0]),
    ['Pathfinder', 'Quick Track', 'Steady Hand', 'Deep Think']);
  assert.deepEqual(await shown(page), { tier: 'vorn-standard', cap: '4', login: true, telemetry: true, channel: 'stable', shares: [] });
  assert.deepEqual(await texts(page, '.settings-section[data-panel="privacy"] .settings-controls > .settings-hint'),
    ["Vorn's service is not running, so the tools' data sharing cannot be shown."]);
  assert.deepEqual(await texts(page, '.settings-about dd'), ['0.3.5', 'unavailable', '—']);
  await p.shot('settings-host-960x680-service-away');

  const attempts = [
    ['default tier', () => page.locator('#default-tier').selectOption('vorn-fast')],
    ['cost cap', async () => { await page.locator('#cost-cap').fill('9'); await page.getByRole('button', { name: 'Save' }).click(); }],
    ['telemetry', () => page.locator('#telemetry').click()],
    ['channel', () => page.locator('#update-channel').selectOption('beta')],
  ];
  for (const [name, act] of attempts) {
    await act();
    await p.settle();
    assert.equal(await toast(page), NOT_SAVED, name);
    assert.equal(await kind(page), 'warn', name);
    assert.deepEqual(await shown(page), { tier: 'vorn-standard', cap: '4', login: true, telemetry: true, channel: 'stable', shares: [] }, name);
  }
  assert.equal(s.record.default_tier, 'vorn-standard');
  await p.shot('settings-host-960x680-service-away-refused');

  // The service is back: the next change lands and the notice goes.
  s.away = false;
  await page.locator('#telemetry').click();
  await p.settle();
  assert.equal(s.record.telemetry_enabled, false);
  assert.equal(await page.locator('.settings-notice').count(), 0);
  assert.equal(bridge.calls('set_telemetry').length, 2);
  await p.close();

  // Never listed on this computer: the stored tier by its id, not to be changed.
  s.away = true;
  const q = await openView(ui, 'settings', { answers: s.answers, setup: withCache({ default_tier: 'vorn-standard' }) });
  await q.settle();
  assert.deepEqual(await texts(q.page, '#default-tier option'), ['vorn-standard']);
  assert.equal(await q.page.locator('#default-tier').isDisabled(), true);
  await q.close();
});

test('a refused value, a failed start at log-in, and a system without autostart', async () => {
  const s = service();
  s.answers.set_update_channel = { error: { code: 'bad_request', message: 'invalid settings: `update_channel` must be one of stable, beta' } };
  s.answers.set_autostart = { error: { code: 'internal', message: 'autostart: autostart entry not changed: Read-only file system' } };
  const p = await openView(ui, 'settings', { answers: s.answers });
  const { page } = p;
  await p.settle();
  await page.locator('#update-channel').selectOption('beta');
  await p.settle();
  assert.equal(await toast(page), "Vorn's service did not accept this value, so the change was not saved.");
  assert.equal(await page.locator('#update-channel').inputValue(), 'stable');
  await page.locator('#launch-at-login').click();
  await p.settle();
  assert.equal(await toast(page),
    'Vorn could not change whether it starts when you log in: autostart entry not changed: Read-only file system');
  assert.equal(await page.locator('#launch-at-login').isChecked(), true);
  await p.close();

  const t = service();
  t.login = 'Unsupported';
  const q = await openView(ui, 'settings', { answers: t.answers });
  await q.settle();
  assert.equal(await q.page.locator('#launch-at-login').isDisabled(), true);
  assert.ok((await texts(q.page, '.settings-hint')).includes(
    "This system has no autostart folder Vorn can write to, so Vorn can't start when you log in."));
  await q.close();
});

test('delete history: the confirmation says what goes and what stays; cancelled, Escape, done, failed', async () => {
  const s = service();
  const p = await openView(ui, 'settings', { answers: { ...s.answers, delete_history: { value: { deleted: 1234 } } } });
  const { page, bridge } = p;
  await p.settle();
  const privacy = page.locator('.settings-section[data-panel="privacy"]');
  assert.equal(await privacy.locator('.settings-history .settings-hint').textContent(),
    'Vorn keeps each request it routes on this computer for 90 days (in ~/.vorn/history.db), and the spend of each day for good.');
  const open = privacy.getByRole('button', { name: 'Delete history…' });
  const dialog = page.locator('#delete-history-dialog');

  await open.click();
  assert.equal(await dialog.evaluate((d) => d.open), true);
  assert.deepEqual(await texts(page, '#delete-history-dialog p'), [
    'Every request in the activity list is deleted from this computer: its model, cost, tokens and errors.',
    'The spend of each day stays, so Today, This month and the 30-day chart keep their figures. Your tools, API key, '
      + 'notifications and settings are unchanged.']);
  await p.shot('settings-host-960x680-delete-history');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await open.click();
  await page.keyboard.press('Escape');
  await p.settle();
  assert.equal(bridge.calls('delete_history').length, 0, 'neither Cancel nor Escape deletes');

  await open.click();
  await dialog.getByRole('button', { name: 'Delete history' }).click();
  await p.settle();
  assert.equal(bridge.calls('delete_history').length, 1);
  assert.equal(await toast(page), 'History deleted: 1,234 requests.');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'ok');

  bridge.answer('delete_history', { error: { code: 'internal', message: 'history not deleted: disk I/O error' } });
  await open.click();
  await dialog.getByRole('button', { name: 'Delete history' }).click();
  await p.settle();
  assert.equal(await toast(page), 'History was not deleted: disk I/O error');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'error');
  assert.equal(await page.locator('#delete-history-confirm').isDisabled(), false);
  await p.close();
});

test('reset: cancelled, Escape, confirmed, partial, failed; and no bridge', async () => {
  const s = service({ default_tier: 'vorn-fast', telemetry_enabled: true });
  const p = await openView(ui, 'settings', { answers: { ...s.answers,
    reset_all: { value: { disconnected: [], failed: [] } }, clear_api_key: { value: { configured: false, key_tail: null } },
  } });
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
  assert.deepEqual(bridge.calls().filter((c) => /reset|clear_api_key|set_autostart/.test(c.cmd)).map((c) => [c.cmd, c.args]),
    [['reset_all', {}], ['clear_api_key', {}], ['reset_settings', {}], ['set_autostart', { enabled: false }]]);
  assert.equal(await toast(page), 'Vorn Desktop reset.');
  assert.deepEqual(s.record, DEFAULTS);
  assert.equal(s.login, 'NotRegistered');
  assert.deepEqual(await shown(page), { tier: 'vorn-auto', cap: '', login: false, telemetry: false, channel: 'stable', shares: [true, true] });
  assert.equal(bridge.calls('get_settings').length, 2, 'the view reloads');

  bridge.answer('reset_all', { value: { disconnected: [], failed: [{ tool: HOSTILE[0], reason: 'backup missing' }] } });
  bridge.answer('clear_api_key', { error: { code: 'internal', message: 'Sign-out halted: could not restore codex' } });
  bridge.answer('reset_settings', { error: { code: 'busy', message: 'could not acquire lock' } });
  await reset();
  await page.locator('#reset-confirm-btn').click();
  await p.settle();
  assert.equal(await toast(page), `Reset incomplete: could not restore ${HOSTILE[0]}: backup missing; `
    + 'API key not cleared (Sign-out halted: could not restore codex); settings not reset (could not acquire lock)');
  assert.equal(await kind(page), 'warn');

  bridge.answer('reset_all', { error: { code: 'internal',
    message: 'error sending request for url (http://127.0.0.1:7878/api/tools/reset): connection refused' } });
  const cleared = bridge.calls('clear_api_key').length;
  await reset();
  await page.locator('#reset-confirm-btn').click();
  await p.settle();
  assert.equal(await toast(page), "Vorn Desktop could not be reset: Vorn's service is not running");
  assert.equal(bridge.calls('clear_api_key').length, cleared, 'a failed reset clears nothing');
  assert.equal(await page.locator('#reset-confirm-btn').isDisabled(), false);
  await p.close();

  const q = await openView(ui, 'settings', { bridge: false });
  await q.settle();
  assert.deepEqual(await texts(q.page, '.settings-about dd'), ['—', 'unavailable', '—']);
  await q.page.locator('#telemetry').click();
  await q.settle();
  assert.match(await toast(q.page), /^The change was not saved: page bridge unavailable/);
  await q.page.getByRole('button', { name: 'Check for updates' }).click();
  assert.equal(await toast(q.page), 'Updates are unavailable in this build.');
  await q.close();
});

// Text twice as large, as WebKit's text-only zoom draws it: every font
// doubled, every box measured in pixels left as it is.
const twiceTheText = (page) => page.evaluate(() => {
  const all = [...document.querySelectorAll('*')];
  const sizes = all.map((e) => parseFloat(getComputedStyle(e).fontSize));
  all.forEach((e, i) => { e.style.fontSize = `${sizes[i] * 2}px`; });
});

test('at twice the text in the smallest window, the sidebar and the cost cap keep their words inside their boxes', async () => {
  const s = service();
  const p = await openView(ui, 'shell/index.html?view=settings', { where: 'raw', viewport: { width: 820, height: 560 },
    answers: { get_menu: { value: W.menu({ tools: [] }) }, ...VIEW_ANSWERS, ...s.answers } });
  const { page } = p;
  await page.waitForSelector('.view-root[data-view="settings"] #cost-cap');
  await p.settle();
  await twiceTheText(page);
  // Each piece of text inside the box that holds it, and inside the window.
  const strays = await page.evaluate(() => {
    const inside = (r, box) => r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
    const pieces = [['.settings-quit-link', '.settings-quit-link > *'], ['.settings-nav-item', '.settings-nav-item > span'],
      ['.settings-cap-row', '.settings-cap-row > *'], ['.settings-sidebar', '.settings-sidebar *']];
    return pieces.flatMap(([holder, piece]) => [...document.querySelectorAll(piece)].filter((e) => {
      const r = e.getBoundingClientRect();
      return !inside(r, e.closest(holder).getBoundingClientRect()) || r.right > innerWidth + 1;
    }).map((e) => `${piece}: ${e.textContent || e.className}`));
  });
  assert.deepEqual(strays, []);
  const quit = await page.locator('#settings-quit-link > span').evaluateAll((s) => s.map((e) => e.getClientRects().length));
  assert.deepEqual(quit, [1, 1], '"Quit Vorn" and its shortcut each keep their words on one line');
  await p.shot('settings-shell-820x560-text200');
  await p.close();
});

// The cap row says where today stands and when the day's spend starts
// again, in local time; at the cap it says requests are refused.
test('the cap row shows today against the cap and its reset', async () => {
  const RESETS = '2026-12-18T00:00:00Z';
  const at = new Date(RESETS);
  const clock = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
  const s = service({ cost_cap_daily_usd: 10 });
  let standing = { cap_usd: 10, spent_usd: 8.02, resets_at: RESETS, reached: false };
  s.answers.get_menu = () => ({ value: { daily_cap: standing } });
  const p = await openView(ui, 'settings', { answers: s.answers });
  const { page } = p;
  await p.settle();
  const line = page.locator('.settings-cap-standing');
  assert.equal(await line.textContent(), `Today: $8.02 of $10.00 (80%). Resets at ${clock}.`);
  assert.equal(await line.getAttribute('data-reached'), 'false');
  assert.ok((await texts(page, '.settings-hint')).includes(
    'Leave blank for no cap. We notify at 50/80/100%. At the cap, new requests are refused until midnight.'));
  await page.locator('.settings-cap-row').scrollIntoViewIfNeeded();
  await p.shot('settings-host-960x680-cap-80');

  // Lowered below today's spend: the standing is read again after the save.
  standing = { cap_usd: 8, spent_usd: 8.02, resets_at: RESETS, reached: true };
  await page.locator('#cost-cap').fill('8');
  await page.getByRole('button', { name: 'Save' }).click();
  await p.settle();
  assert.equal(await line.textContent(),
    `Cap reached: $8.02 spent today of $8.00. New requests are refused until ${clock}, when the day's spend starts again.`);
  assert.equal(await line.getAttribute('data-reached'), 'true');
  await p.shot('settings-host-960x680-cap-100');

  // Cleared: no standing.
  standing = null;
  await page.locator('#cost-cap').fill('');
  await page.getByRole('button', { name: 'Save' }).click();
  await p.settle();
  assert.equal(await line.count(), 0);
  await p.close();
});
