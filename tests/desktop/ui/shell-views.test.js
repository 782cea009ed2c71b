// The activity, logs, diagnostics and settings views inside the real shell
// page: mounted by its loader, unmounted when the user moves on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { openView, texts, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';
import { veilGone } from './page-kit.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const openShell = (view, answers = {}) => openView(ui, `shell/index.html?view=${view}`, { where: 'raw',
  answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS, ...answers } });

test('each view mounts in the shell; leaving the activity view stops its poll', async () => {
  const checks = {
    activity: async (page) => assert.deepEqual(await texts(page, '.ar-tool'), ['codex', 'cursor']),
    logs: async (page) => assert.equal(await page.locator('#logs-status').textContent(), 'Showing 3 of 3'),
    diagnostics: async (page) => assert.equal(await page.locator('#health-system .diag-pill').count(), 5),
    settings: async (page) => assert.equal(await page.locator('#default-tier').inputValue(), 'vorn-auto'),
  };
  for (const [view, check] of Object.entries(checks)) {
    const p = await openShell(view);
    await p.page.waitForSelector(`.view-root[data-view="${view}"]`);
    await p.settle();
    await p.page.clock.runFor(500);
    await p.settle();
    await check(p.page);
    await p.shot(`shell-${view}-960x680`);
    await p.close();
  }

  const p = await openShell('activity');
  const { page, bridge } = p;
  await page.waitForSelector('.activity-row');
  await page.clock.runFor(500);
  await page.keyboard.press('Escape');
  await p.settle();
  assert.equal(bridge.ops('close').length, 0, 'Escape in the shell closes nothing');
  await page.locator('.nav-item[data-view="logs"]').click();
  await page.waitForSelector('.view-root[data-view="logs"]');
  const reads = bridge.calls('list_activity').length;
  await page.clock.runFor(9000);
  assert.equal(bridge.calls('list_activity').length, reads, 'no activity reads after unmount');
  await p.close();
});

// The view, and the Diagnostics tab inside it, are kept in the page's
// address: the page loaded again after its web process ended opens there,
// its first frame that view.
test('the view and its tab are kept in the address and opened again', async () => {
  const p = await openShell('logs');
  const { page } = p;
  const shown = async (view) => {
    await page.waitForSelector(`.view-root[data-view="${view}"]`);
    await veilGone(p);
  };
  await shown('logs');
  const entries = await page.evaluate(() => history.length);
  const place = () => Object.fromEntries(new URL(page.url()).searchParams);
  assert.deepEqual(place(), { view: 'logs' });
  await page.locator('.nav-item[data-view="diagnostics"]').click();
  await shown('diagnostics');
  await page.locator('.diag-tab[data-tab="bundle"]').click();
  assert.deepEqual(place(), { view: 'diagnostics', tab: 'bundle' });
  await page.reload();
  await shown('diagnostics');
  assert.equal(await page.locator('.diag-tab[aria-selected="true"]').getAttribute('data-tab'), 'bundle');
  assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'diagnostics');
  await page.locator('.nav-item[data-view="settings"]').click();
  await shown('settings');
  assert.deepEqual(place(), { view: 'settings' }, 'no tab of another view');
  assert.equal(await page.evaluate(() => history.length), entries, 'no history entry');
  await p.close();
});

// The tray's 🔔 asks for "activity/notifications": the inspector opens at
// its Notifications tab, in a new window and in the one already showing it.
test('a tab asked after the view opens the view at that tab', async () => {
  const answers = { list_notifications: { value: [] } };
  const p = await openShell('activity%2Fnotifications', answers);
  const { page, bridge } = p;
  const selected = () => page.locator('.inspector-tab[aria-selected="true"]').getAttribute('data-tab');
  const place = () => Object.fromEntries(new URL(page.url()).searchParams);
  await page.waitForSelector('.view-root[data-view="activity"]');
  await p.settle();
  assert.equal(await selected(), 'notifications');
  assert.equal(await page.locator('.inspector-tab-panel[data-tab="notifications"]').isHidden(), false);
  assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'activity');
  assert.deepEqual(place(), { view: 'activity', tab: 'notifications' });
  assert.equal(bridge.calls('list_notifications').length, 1);
  await p.shot('shell-activity-960x680-notifications-asked');

  await page.getByRole('tab', { name: 'Activity' }).click();
  assert.deepEqual(place(), { view: 'activity', tab: 'activity' });
  await bridge.emit('shell://navigate', 'activity/notifications');
  await page.waitForFunction(() =>
    document.querySelector('.inspector-tab[aria-selected="true"]')?.dataset.tab === 'notifications');
  await bridge.emit('shell://navigate', 'activity');
  await p.settle();
  assert.equal(await selected(), 'notifications', 'the view already shown stays as it is');
  await bridge.emit('shell://navigate', 'logs');
  await page.waitForSelector('.view-root[data-view="logs"]');
  await bridge.emit('shell://navigate', 'activity');
  await page.waitForSelector('.view-root[data-view="activity"]');
  await p.settle();
  assert.equal(await selected(), 'activity', 'no tab asked: the activity');
  await p.close();
});

test('settings asks the shell for updates: up to date, and a failed check', async () => {
  const p = await openShell('settings');
  const { page, bridge } = p;
  await page.waitForSelector('#default-tier');
  await page.clock.runFor(500);
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await p.settle();
  assert.equal(await page.locator('#settings-toast').textContent(), 'You are up to date.');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'ok');
  bridge.answer('check_for_update', { error: { code: 'internal', message: 'feed unreachable' } });
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await p.settle();
  assert.equal(await page.locator('#settings-toast').textContent(), 'feed unreachable');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'warn');
  bridge.answer('check_for_update', { value: { version: '0.4.0', notes: null, current: '0.3.5' } });
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await p.settle();
  assert.equal(await page.locator('#settings-toast').textContent(), 'Update available (v0.4.0)');
  assert.equal(await page.locator('#settings-toast').getAttribute('data-kind'), 'info');
  await p.close();
});

// A cap notification's "Open Settings" finds Settings already shown, or its
// window hidden: the cap row reads today's standing again each time it is
// shown, and an older read answered late does not replace a newer one.
test('settings shown again reads the cap row again', async () => {
  const RESETS = '2026-12-18T00:00:00Z';
  let standing = { cap_usd: 10, spent_usd: 5, resets_at: RESETS, reached: false };
  const p = await openShell('settings', {
    get_settings: { value: W.settings({ cost_cap_daily_usd: 10 }) },
    get_menu: () => ({ value: W.menu({ daily_cap: standing }) }),
  });
  const { page, bridge } = p;
  await page.waitForSelector('.settings-cap-standing');
  await p.settle();
  const line = page.locator('.settings-cap-standing');
  assert.match(await line.textContent(), /^Today: \$5\.00 of \$10\.00 \(50%\)/);

  standing = { cap_usd: 10, spent_usd: 10.4, resets_at: RESETS, reached: true };
  await bridge.emit('shell://navigate', 'settings');
  await page.waitForFunction(() => document.querySelector('.settings-cap-standing')?.dataset.reached === 'true');
  assert.match(await line.textContent(), /^Cap reached: \$10\.40 spent today of \$10\.00\./);

  // Hidden, then shown again.
  standing = { cap_usd: 12, spent_usd: 10.4, resets_at: RESETS, reached: false };
  bridge.answer('get_settings', { value: W.settings({ cost_cap_daily_usd: 12 }) });
  await page.evaluate(() => {
    const flip = (hidden) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    };
    flip(true);
    flip(false);
  });
  await page.waitForFunction(() => document.querySelector('.settings-cap-standing')?.dataset.reached === 'false');
  assert.match(await line.textContent(), /^Today: \$10\.40 of \$12\.00 \(86%\)/);
  assert.equal(await page.locator('#cost-cap').inputValue(), '12');

  // Two showings: the first read answers last and is dropped.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const late = { cap_usd: 12, spent_usd: 1, resets_at: RESETS, reached: false };
  standing = { cap_usd: 12, spent_usd: 11, resets_at: RESETS, reached: false };
  let n = 0;
  bridge.answer('get_menu', async () => ((n += 1) === 1
    ? held.then(() => ({ value: W.menu({ daily_cap: late }) })) : { value: W.menu({ daily_cap: standing }) }));
  await bridge.emit('shell://navigate', 'settings');
  await bridge.emit('shell://navigate', 'settings');
  await page.waitForFunction(() => /\$11\.00/.test(document.querySelector('.settings-cap-standing')?.textContent ?? ''));
  release();
  await p.settle();
  assert.match(await line.textContent(), /^Today: \$11\.00 of \$12\.00/);
  await p.close();
});
