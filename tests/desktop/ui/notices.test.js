// The notification list of the inspector: the three kinds Vorn's service
// makes, each with its action, newest first; an action or "Mark read" marks
// the entry read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, openView, texts } from './views.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const notice = (id, kind, title, body, deep_link, read = false) =>
  ({ id, kind, title, body, created_at: '2026-12-17T09:30:00Z', read, deep_link });
const NOTICES = [
  notice('update_available:1.4.0', 'update_available', 'Vorn Router 1.4.0 is available',
    'A new version of Vorn Router is ready to install. It is verified before it replaces this one.', 'vorn://update/1.4.0', true),
  notice('drift_detected:codex:ab12', 'drift_detected', 'Codex settings changed outside Vorn',
    '~/.codex/config.toml was edited, so Codex may no longer route through Vorn. Review the change to keep it or put Vorn\'s settings back.',
    'vorn://drift/codex'),
  notice('budget_warning:2026-12-17:80', 'budget_warning', '80% of your daily cap used',
    '$8.02 spent today against your $10.00 daily cap, which resets at 2026-12-18 00:00 (UTC+00:00).', 'vorn://settings/cost-cap'),
  notice('x', 'info', HOSTILE[0], HOSTILE[1], null),
];

test('the three kinds with their actions, newest first, and reading them', async () => {
  const listed = structuredClone(NOTICES);
  const answers = {
    list_activity: { value: [] }, get_spend: { value: null }, list_tiers: { value: [] },
    list_notifications: () => ({ value: structuredClone(listed) }),
    ack_notification: ({ id }) => {
      const found = listed.find((n) => n.id === id);
      found.read = true;
      return { value: found };
    },
    ack_all_notifications: () => {
      const n = listed.filter((e) => !e.read).length;
      for (const e of listed) e.read = true;
      return { value: n };
    },
    open_drift_modal: { value: null }, open_settings: { value: null }, install_update: { value: null },
  };
  const p = await openView(ui, 'inspector', { answers, viewport: { width: 960, height: 680 } });
  const { page, bridge } = p;
  await p.settle();
  await page.getByRole('tab', { name: 'Notifications' }).click();
  await p.settle();
  assert.deepEqual(bridge.calls('list_notifications').map((c) => c.args), [{ unreadOnly: false }]);
  assert.deepEqual(await texts(page, '.notice-kind'), ['Info', 'Daily cap', 'Edited file', 'Update']);
  assert.deepEqual(await texts(page, '.notice-title'), [HOSTILE[0], '80% of your daily cap used',
    'Codex settings changed outside Vorn', 'Vorn Router 1.4.0 is available']);
  assert.deepEqual(await texts(page, '.notice-actions .btn:not(.ghost)'), ['Open Settings', 'Review', 'Install']);
  assert.deepEqual(await page.locator('.notice-row').evaluateAll((rows) => rows.map((r) => r.dataset.read)),
    ['false', 'false', 'false', 'true']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await p.shot('inspector-960x680-notifications');

  await page.getByRole('button', { name: 'Review' }).click();
  await p.settle();
  assert.deepEqual(bridge.calls('ack_notification').map((c) => c.args), [{ id: 'drift_detected:codex:ab12' }]);
  assert.deepEqual(bridge.calls('open_drift_modal').map((c) => c.args), [{ toolId: 'codex' }]);
  await page.getByRole('button', { name: 'Open Settings' }).click();
  await p.settle();
  assert.equal(bridge.calls('open_settings').length, 1);
  await page.getByRole('button', { name: 'Mark all read' }).click();
  await p.settle();
  assert.equal(bridge.calls('ack_all_notifications').length, 1);
  assert.deepEqual(await page.locator('.notice-row').evaluateAll((rows) => rows.map((r) => r.dataset.read)),
    ['true', 'true', 'true', 'true']);
  assert.equal(await page.getByRole('button', { name: 'Mark all read' }).isDisabled(), true);
  await p.close();
});

test('an empty list, and one that cannot be read', async () => {
  let away = false;
  const answers = {
    list_activity: { value: [] }, get_spend: { value: null }, list_tiers: { value: [] },
    list_notifications: () => (away ? { error: { code: 'internal', message: 'connection refused' } } : { value: [] }),
  };
  const p = await openView(ui, 'inspector', { answers });
  const { page } = p;
  await p.settle();
  await page.getByRole('tab', { name: 'Notifications' }).click();
  await p.settle();
  assert.match(await page.locator('#notices-list').textContent(), /^No notifications\./);
  away = true;
  await page.getByRole('tab', { name: 'Activity' }).click();
  await page.getByRole('tab', { name: 'Notifications' }).click();
  await p.settle();
  assert.match(await page.locator('#notices-status').textContent(), /^Could not read the notifications: .*connection refused/);
  await p.close();
});
