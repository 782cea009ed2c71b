// The tools view in Chromium, mounted by the real shell page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, text, isHidden, pausedClock, advance, stubView, veilGone, callsReach, setDocumentHidden } from './page-kit.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

async function openTools(list, { answers = {}, bridge = true } = {}) {
  const p = await ui.open('shell/index.html', {
    bridge,
    answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, list_tools: { value: list }, ...answers },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['inspector', 'logs', 'diagnostics', 'settings', 'wizard']) await stubView(page, folder);
    },
  });
  await until(p, () => {
    const loading = document.getElementById('ct-loading');
    return loading && loading.hidden;
  }, undefined, { what: 'tools loaded' });
  await veilGone(p);
  return p;
}

const rowIds = (p) => p.page.$$eval('#ct-tbody .ct-row', (rows) => rows.map((r) => r.dataset.id));
const toast = (p) => p.page.evaluate(() => {
  const t = document.getElementById('ct-toast');
  return t && !t.hidden ? t.textContent : null;
});

test('empty list and no bridge show the empty zero state', async () => {
  for (const bridge of [true, false]) {
    const p = await openTools([], { bridge });
    assert.equal(await isHidden(p, '#ct-zero'), false, `zero state, bridge ${bridge}`);
    assert.match(await text(p, '#ct-hero-sub'), /No tools detected yet\./);
    assert.equal(await isHidden(p, '#ct-zero-connect-all'), true);
    assert.equal(await isHidden(p, '#ct-detlbl'), true);
    assert.equal(await isHidden(p, '#ct-header-menu'), true);
    assert.equal(await text(p, '#ct-sum'), '0 connected');
    assert.equal(await toast(p), null, 'no error toast');
    p.assertClean();
    await p.close();
  }
});

test('one detected tool with a hostile name; hostile names stay text everywhere', async () => {
  const names = Object.values(W.HOSTILE);
  const list = [W.wiring('codex', 'unconfigured', { name: W.HOSTILE.markup })];
  const p = await openTools(list);
  assert.match(await text(p, '#ct-hero-sub'), /It found 1 on this machine\. Connect it to start routing\.$/);
  assert.equal(await text(p, '#ct-zero-connect-label'), 'Connect all 1');
  assert.equal((await text(p, '#ct-detlbl')).trim(), '\u25cf Detected on this machine \u00b7 1');
  assert.equal(await text(p, '#ct-ghosts .ct-name'), W.HOSTILE.markup);

  const wired = names.map((name, i) => W.wiring(`t${i}`, 'routed', { wired: true, name, version: name }));
  p.bridge.answer('list_tools', { value: wired });
  await p.page.keyboard.press('Control+r');
  await until(p, () => !document.getElementById('ct-table').hidden, undefined, { what: 'table' });
  const shown = await p.page.$$eval('#ct-tbody .ct-name', (els) => els.map((e) => e.firstChild.textContent));
  assert.deepEqual(shown.sort(), [...names].sort());
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#content img:not(.ct-icon), script:not([src])').length), 0);
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  p.assertClean();
  await p.close();
});

test('sorting, not installed, all drifted and disconnect-all with No change', async () => {
  const list = [
    W.wiring('claude-code', 'drifted', { wired: true }), W.wiring('zed', 'routed', { wired: true }),
    W.wiring('aardvark', 'routed', { wired: true }), W.wiring('codex', 'routed', { wired: true }),
    W.wiring('claude', 'orphaned', { detected: false }), W.wiring('cursor', 'unconfigured'),
  ];
  const p = await openTools(list);
  assert.deepEqual(await rowIds(p), ['codex', 'zed', 'aardvark', 'claude-code', 'claude', 'cursor']);
  const absent = await p.page.evaluate(() => {
    const row = document.querySelector('.ct-row[data-id="claude"]');
    return [row.querySelector('.ct-status').textContent, row.querySelectorAll('button').length, row.classList.contains('absent')];
  });
  assert.deepEqual(absent, ['Not installed', 0, true]);
  assert.equal(await text(p, '#ct-value-text'), 'Routing through Vorn. 3 tools are connected.');
  assert.equal(await text(p, '#ct-setup-all-label'), 'Connect all 1');

  const drifted = [W.wiring('codex', 'drifted', { wired: true }), W.wiring('cursor', 'drifted', { wired: true })];
  p.bridge.answer('list_tools', { value: drifted });
  await p.page.keyboard.press('Control+r');
  await until(p, () => !document.getElementById('ct-zero').hidden, undefined, { what: 'zero state' });
  assert.equal(await text(p, '#ct-sum'), '0 connected2 need attention');
  assert.equal(await isHidden(p, '#ct-header-menu'), false);
  await p.page.click('#ct-header-menu');
  await p.page.click('.ct-menu .ct-menu-item');
  await until(p, () => document.querySelector('.ct-sheet'), undefined, { what: 'sheet' });
  const sheet = await p.page.evaluate(() => ({
    warn: document.querySelector('.ct-sheet-warn')?.textContent,
    groups: [...document.querySelectorAll('.ct-group-label')].map((g) => g.textContent),
    focused: document.activeElement?.textContent,
  }));
  assert.deepEqual(sheet, {
    warn: '2 tools have edits made after Vorn connected. Restoring discards them.',
    groups: ['Edited after Vorn connected'],
    focused: 'Cancel',
  });
  p.bridge.answer('reset_all', { value: { disconnected: [{ tool: 'codex', restored_from_backup: true }], failed: [] } });
  await p.page.click('.ct-sheet .btn.danger');
  await until(p, () => document.querySelector('.ct-sheet .btn')?.textContent === 'Done', undefined, { what: 'Done' });
  const labels = await p.page.$$eval('.ct-item-state', (els) => els.map((e) => e.textContent));
  assert.deepEqual(labels, ['Restored', 'No change']);
  assert.equal(await toast(p), 'Done: 1 disconnected, 1 unchanged.');
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.evaluate(() => document.querySelector('.ct-overlay')), null);
  await p.close();
});

test('a hidden window is not polled; shown again, the list is read at once', async () => {
  const p = await openTools([W.wiring('codex', 'routed', { wired: true })]);
  await setDocumentHidden(p, true);
  const before = p.bridge.calls('list_tools').length;
  await advance(p, 45000);
  assert.equal(p.bridge.calls('list_tools').length, before, 'hidden: no poll');
  await setDocumentHidden(p, false);
  assert.equal((await callsReach(p, 'list_tools', before + 1)).length, before + 1, 'shown: one read at once');
  await p.close();
});

test('switches: busy through a poll, drift hands over, failure texts, one repeat on unauthorized', async () => {
  let reads = 0;
  const list = [W.wiring('codex', 'unconfigured'), W.wiring('cursor', 'routed', { wired: true }), W.wiring('cline', 'drifted', { wired: true })];
  const p = await openTools(list, {
    answers: { list_tools: () => (++reads === 1 ? { error: { code: 'unauthorized', message: 'missing token' } } : { value: list }) },
  });
  assert.equal(p.bridge.calls('list_tools').length, 2, 'repeated once');
  assert.equal(await toast(p), null);

  const gate = p.bridge.hold('connect_tool');
  const sw = '.ct-row[data-id="codex"] .ct-switch';
  await p.page.click(sw);
  await advance(p, 15000);
  assert.equal((await callsReach(p, 'list_tools', 3)).length, 3, 'the poll ran');
  assert.deepEqual(await p.page.$eval(sw, (e) => [e.disabled, e.classList.contains('busy')]), [true, true]);
  await p.page.$eval(sw, (e) => e.click());
  gate.release({ error: { code: 'drift', message: 'file changed' } });
  await until(p, () => !document.querySelector('.ct-row[data-id="codex"] .ct-switch').disabled);
  assert.equal(p.bridge.calls('connect_tool').length, 1, 'a busy switch takes no second click');
  assert.deepEqual((await callsReach(p, 'open_drift_modal', 1)).map((c) => c.args), [{ toolId: 'codex' }]);

  p.bridge.answer('disconnect_tool', { error: { code: 'io' } });
  await p.page.click('.ct-row[data-id="cursor"] .ct-switch');
  await until(p, () => document.getElementById('ct-toast').textContent === 'Something went wrong. Try again.');
  p.bridge.answer('connect_tool', { error: { code: 'busy', message: 'store locked' } });
  await p.page.click('.ct-row[data-id="cline"] .ct-fix');
  await until(p, () => document.getElementById('ct-toast').textContent === 'Reapply failed: store locked');
  await advance(p, 4499);
  assert.notEqual(await toast(p), null);
  await advance(p, 2);
  assert.equal(await toast(p), null, 'the toast hides after 4.5 s');
  await p.close();
});

test('menus, confirmations and keys', async () => {
  const list = [W.wiring('cline', 'drifted', { wired: true }), W.wiring('codex', 'routed', { wired: true }), W.wiring('roo-code', 'orphaned', { detected: false, wired: true })];
  const p = await openTools(list);
  await p.page.click('.ct-row[data-id="codex"] .ct-more');
  assert.equal(await p.page.$$eval('.ct-menu', (m) => m.length), 1);
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.$$eval('.ct-menu', (m) => m.length), 0, 'Escape closes the menu');

  // Disconnect on a drifted tool asks first; Cancel has focus; Escape cancels
  // and goes no further than the sheet.
  await p.page.evaluate(() => {
    window.__escapes = 0;
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escapes += 1; });
  });
  await p.page.click('.ct-row[data-id="cline"] .ct-more');
  await p.page.click('.ct-menu-item.danger');
  await until(p, () => document.querySelector('.ct-sheet[role="alertdialog"]'));
  assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.evaluate(() => [document.querySelector('.ct-overlay'), window.__escapes]).then(JSON.stringify), '[null,0]');
  assert.equal(p.bridge.calls('disconnect_tool').length, 0);
  await p.page.click('.ct-row[data-id="cline"] .ct-more');
  await p.page.click('.ct-menu-item.danger');
  p.bridge.answer('disconnect_tool', { value: { tool: 'cline', restored_from_backup: true } });
  await p.page.click('.ct-sheet .btn.danger');
  await until(p, () => document.getElementById('ct-toast').textContent === 'cline disconnected.');

  await p.page.click('.ct-row[data-id="roo-code"] .ct-fix');
  await until(p, () => document.querySelector('.ct-sheet .ct-sheet-title'));
  assert.equal(await text(p, '.ct-sheet .ct-sheet-title'), 'Remove Vorn leftover from roo-code?');
  p.bridge.answer('disconnect_tool', { value: { tool: 'roo-code', restored_from_backup: true } });
  await p.page.click('.ct-sheet .btn.danger');
  await until(p, () => document.getElementById('ct-toast').textContent === 'roo-code leftover removed.');
  assert.deepEqual(p.bridge.calls('disconnect_tool').map((c) => c.args.id), ['cline', 'roo-code']);

  const before = p.bridge.calls('list_tools').length;
  await p.page.evaluate(() => { window.__sameDocument = true; });
  await p.page.keyboard.press('Control+r');
  assert.equal((await callsReach(p, 'list_tools', before + 1)).length, before + 1, 'Ctrl+R refreshes the view');
  assert.equal(await p.page.evaluate(() => window.__sameDocument), true, 'and does not reload the page');
  await p.close();
});

test('connect-all: unticked makes no call; leaving the view stops a run and the poll', async () => {
  const list = [W.wiring('codex', 'unconfigured'), W.wiring('cursor', 'unconfigured')];
  const p = await openTools(list);
  await p.page.click('#ct-zero-connect-all');
  await until(p, () => document.querySelector('.ct-sheet'));
  assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Connect');
  for (const box of await p.page.$$('.ct-sheet input[type=checkbox]')) await box.uncheck();
  await p.page.click('.ct-sheet .btn.primary');
  assert.equal(await p.page.evaluate(() => document.querySelector('.ct-overlay')), null);
  assert.equal(p.bridge.calls('connect_tool').length, 0);

  const gate = p.bridge.hold('connect_tool');
  await p.page.click('#ct-zero-connect-all');
  await until(p, () => document.querySelector('.ct-sheet'));
  await p.page.click('.ct-sheet .btn.primary');
  await until(p, () => document.querySelector('.ct-item-state')?.textContent === 'Connecting\u2026');
  await p.page.keyboard.press('Escape');
  assert.ok(await p.page.evaluate(() => document.querySelector('.ct-overlay')), 'a running sheet refuses to close');
  await p.bridge.emit('shell://navigate', 'logs'); // from the tray, while the sheet covers the window
  await until(p, () => !document.getElementById('ct-loading'));
  assert.equal(await p.page.evaluate(() => document.querySelector('.ct-overlay')), null, 'leaving removes the sheet');
  const listed = p.bridge.calls('list_tools').length;
  gate.release({ value: W.receipt('codex') });
  await advance(p, 31000);
  assert.equal(p.bridge.calls('connect_tool').length, 1, 'no further connect');
  assert.equal(p.bridge.calls('list_tools').length, listed, 'no refresh and no poll after leaving');
  await p.close();
});

test('the Connect all sheet gives each failure its reason', async () => {
  const list = [W.wiring('codex', 'unconfigured', { name: 'Codex CLI' }), W.wiring('cursor', 'unconfigured', { name: 'Cursor' }),
    W.wiring('zed', 'unconfigured', { name: 'Zed' })];
  const p = await openTools(list, { answers: { connect_tool: (args) => ({
    codex: { value: W.receipt('codex') },
    cursor: { error: { code: 'manifest_corrupt', message: 'settings.json line 4 column 3: expected `,` or `}`' } },
    zed: { error: { code: 'io' } },
  })[args.id] } });
  await p.page.click('#ct-zero-connect-all');
  await until(p, () => document.querySelector('.ct-sheet'));
  await p.page.click('.ct-sheet .btn.primary');
  await until(p, () => document.querySelector('.ct-sheet .btn')?.textContent === 'Done', undefined, { what: 'Done' });
  assert.deepEqual(await p.page.$$eval('.ct-item-state', (els) => els.map((e) => e.textContent)),
    ['Connected', 'Failed: settings.json line 4 column 3: expected `,` or `}`', 'Failed: io']);
  await p.close();
});
