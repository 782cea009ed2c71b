// The first-run wizard in Chromium: as its own window and as the shell's sheet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, text, isHidden, pausedClock, advance, settle, stubView, veilGone, callsReach, viewShown, scanAnswered } from './page-kit.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const THREE = [W.descriptor('codex', { name: 'Codex' }), W.descriptor('cursor', { name: 'Cursor' }), W.descriptor('cline', { name: 'Cline' })];
const KEY = 'vk-abcdefghijklmnopWXYZ';

// An answer the test releases later; the page asks before any hold could be set.
function later() {
  let release;
  const answer = new Promise((resolve) => { release = resolve; });
  return { answer: () => answer, release };
}

async function openWizard(answers = {}, { signedIn = true } = {}) {
  const p = await ui.open('wizard/index.html', {
    viewport: { width: 540, height: 560 },
    answers: {
      detect_tools: { value: THREE },
      get_api_key_status: { value: { configured: signedIn, key_tail: signedIn ? 'WXYZ' : null } },
      set_autostart: { value: 'Registered' },
      close_wizard: { value: null },
      ...answers,
    },
    setup: pausedClock,
  });
  await viewShown(p);
  return p;
}

const screen = (p) => p.page.evaluate(() => document.querySelector('.screen.active')?.dataset.screen);
const toastText = (p) => p.page.evaluate(() => (document.getElementById('toast').hidden ? null : document.getElementById('toast').textContent));
const rowStates = (p, list) => p.page.$$eval(`#${list} .wire-row`, (rows) => rows.map((r) => r.className.replace('wire-row', '').trim() || 'spinning'));

async function toFound(p, scanMs = 1200) {
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'scan');
  // The scan's wait starts on the page clock only once its answer is in.
  await scanAnswered(p);
  await advance(p, scanMs);
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found', undefined, { what: 'found' });
  await settle(p);
}

test('scan lasts 1.2 s; a re-ticked tool goes last; a rolled-back batch, then ticks and the live screen', async () => {
  const detection = later();
  const p = await openWizard({ detect_tools: detection.answer });
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'scan');
  await advance(p, 50);
  detection.release({ value: THREE });
  await settle(p);
  p.bridge.answer('detect_tools', { value: THREE });
  await advance(p, 1140);
  assert.equal(await screen(p), 'scan', 'still scanning before 1.2 s');
  await advance(p, 20);
  assert.equal(await screen(p), 'found');
  assert.equal(await text(p, '#found-title'), 'Found 3 tools you already use.');
  assert.match(await text(p, '#found-lede'), /^Codex, Cursor and Cline talk to AI models\./);
  await until(p, () => document.getElementById('connectLabel').textContent === 'Connect 3 tools & route', undefined, { what: 'signed-in label' });

  await p.page.click('.tool-row[data-id="codex"]');
  assert.equal(await text(p, '#connectLabel'), 'Connect 2 tools & route');
  await p.page.click('.tool-row[data-id="codex"]');
  p.bridge.answer('connect_tools_batch', { value: {
    installed: [], failed: { tool: 'codex', reason: 'config is read-only' }, rolled_back: ['cursor'],
    rollback_failures: [{ tool: 'cline', reason: 'gone' }], preflight_path: '',
  } });
  await p.page.click('#connectBtn');
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'failed', undefined, { what: 'failed' });
  assert.deepEqual(p.bridge.calls('connect_tools_batch').map((c) => c.args), [{ ids: ['cursor', 'cline', 'codex'] }]);
  // The wizard leaves "Wiring you up…": the tool, the reason, what was and
  // was not changed, each tool's state in words, and the way forward.
  assert.equal(await text(p, '#failed-title'), "Codex couldn't be connected.");
  assert.equal(await text(p, '#failed-lede'), 'config is read-only.');
  assert.equal(await text(p, '#failed-changed'), 'Cursor was put back as it was. Cline could not be put back and may still '
    + 'point at Vorn; its files as they were before set-up are saved in ~/.vorn/preflight-*.');
  assert.deepEqual(await p.page.$$eval('#failedList .wire-row', (rows) => rows.map((r) => r.textContent)),
    ['\u2713 Cursor \u00b7 Put back as it was', '\u2715 Cline \u00b7 Not put back: gone', '\u2715 Codex \u00b7 Not connected']);
  assert.equal(await text(p, '#retry-without'), 'Connect without Codex');
  assert.equal(await toastText(p), null, 'the screen says it all');

  // Again without the tool that failed: the others, in their order.
  p.bridge.answer('connect_tools_batch', { value: { installed: [], failed: { tool: 'cline', reason: 'gone' }, rolled_back: ['cursor'],
    rollback_failures: [], preflight_path: '/p' } });
  await p.page.click('#retry-without');
  await until(p, () => document.getElementById('failed-title').textContent.startsWith('Cline'));
  assert.deepEqual(p.bridge.calls('connect_tools_batch').at(-1).args, { ids: ['cursor', 'cline'] });
  assert.equal(await text(p, '#failed-changed'), 'No tool was left changed: Cursor was put back as it was.');

  p.bridge.answer('connect_tools_batch', { value: { installed: [], failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } });
  await p.page.click('#retry-without');
  await until(p, () => document.querySelectorAll('#wireList .spinner').length === 1);
  await settle(p);
  const ticks = [];
  for (const step of [379, 1]) {
    await advance(p, step);
    ticks.push((await rowStates(p, 'wireList')).filter((s) => s === 'done').length);
  }
  assert.deepEqual(ticks, [0, 1]);
  assert.equal(await screen(p), 'wiring');
  await advance(p, 380);
  assert.equal(await screen(p), 'live', 'live at 760 ms');
  assert.match(await text(p, '#live-sub'), /^Your 1 tool now route through Vorn\./);
  assert.deepEqual(p.bridge.calls('set_autostart').map((c) => c.args), [{ enabled: true }]);
  await settle(p);
  assert.equal(await text(p, '#live-login'),
    'Vorn now starts when you log in, so your tools keep working after a restart. You can turn this off in Settings.');
  // Without the service's tiers the pill names none.
  assert.equal(await text(p, '#live-pill'), '\u25cf Smart routing on');

  p.bridge.answer('open_routing_inspector', { value: null });
  await p.page.click('[data-action="show-dashboard"]');
  await callsReach(p, 'close_wizard', 1);
  assert.deepEqual(p.bridge.calls().filter((c) => ['open_routing_inspector', 'close_wizard'].includes(c.cmd)).map((c) => c.cmd),
    ['open_routing_inspector', 'close_wizard']);
  p.assertClean();
  await p.close();
});

test('the last screen names every file each connect changed, as the user types it, and the line a tool needs', async () => {
  const tools = [W.descriptor('codex', { name: 'Codex' }), W.descriptor('mods', { name: 'Mods' })];
  // The pill names the tier every wired tool names as the service calls it.
  const p = await openWizard({ detect_tools: { value: tools },
    list_tiers: { value: [{ id: 'vorn-fast', label: 'Sprint' }, { id: 'vorn-auto', label: 'Compass' }] } });
  await toFound(p);
  p.bridge.answer('connect_tools_batch', { value: {
    installed: [
      { tool: 'codex', changed_files: ['/home/ada/.codex/config.toml', '/home/ada/.codex/vorn.config.toml'] },
      { tool: 'mods', changed_files: ['/home/ada/.config/mods/mods.yml'] },
    ],
    failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } });
  await p.page.click('#connectBtn');
  await until(p, () => document.querySelectorAll('#wireList .wire-row').length === 2);
  await settle(p);
  await advance(p, 380 * 3);
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'live', undefined, { what: 'live' });
  await settle(p);
  assert.deepEqual(await p.page.$$eval('#live-files .live-file-row', (rows) => rows.map((r) => r.textContent)), [
    'CodexChanged ~/.codex/config.toml and ~/.codex/vorn.config.toml.',
    'ModsChanged ~/.config/mods/mods.yml.Then type: mods -m vorn "your prompt"',
  ]);
  assert.equal(await p.page.$eval('#live-files .copy-line', (c) => getComputedStyle(c).userSelect), 'all');
  assert.doesNotMatch(await text(p, '#live-sub'), /picked automatically/);
  assert.equal(await text(p, '#live-pill'), '\u25cf Compass \u00b7 smart routing on');
  await p.shot('wizard-live-files');
  await p.close();
});

test('a slow empty scan shows at once and ends in Done; replay restores, then scans again', async () => {
  const detection = later();
  const p = await openWizard({ detect_tools: detection.answer });
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'scan');
  await advance(p, 3000);
  detection.release({ value: [] });
  for (let ms = 0; ms < 50 && (await screen(p)) !== 'found'; ms += 1) await advance(p, 1);
  assert.equal(await screen(p), 'found', 'no extra wait after a slow scan');
  assert.equal(await text(p, '#found-title'), 'Nothing to wire yet.');
  assert.equal(await text(p, '#found-lede'), '');
  assert.equal(await isHidden(p, '#found-empty'), false);
  assert.equal(await text(p, '#connectLabel'), 'Done');
  await p.page.click('#connectBtn');
  assert.equal((await callsReach(p, 'close_wizard', 1)).length, 1);
  assert.equal(p.bridge.calls('connect_tools_batch').length, 0);

  // Replay: a first round with nothing detected restores and scans again,
  // which finds two tools; the next replay lists both detected rows.
  p.bridge.answer('detect_tools', { value: THREE.slice(0, 2) });
  p.bridge.answer('reset_all', { value: { disconnected: [], failed: [] } });
  const replay = () => p.page.evaluate(() => document.querySelector('[data-action="replay"]').click());
  await replay();
  await settle(p);
  await advance(p, 700);
  await toFound(p);
  assert.equal(await text(p, '#found-title'), 'Found 2 tools you already use.');
  p.bridge.answer('reset_all', { value: { disconnected: [{ tool: 'codex', restored_from_backup: true }], failed: [{ tool: 'cursor', reason: 'busy' }] } });
  await replay();
  await until(p, () => document.querySelectorAll('#restoreList .wire-row.done, #restoreList .wire-row.failed').length === 2);
  assert.deepEqual(await rowStates(p, 'restoreList'), ['done', 'failed']);
  assert.equal(await toastText(p), 'Some tools could not be restored: cursor. Check Diagnostics from the tray.');
  const scans = p.bridge.calls('detect_tools').length;
  await advance(p, 699);
  assert.equal(p.bridge.calls('detect_tools').length, scans);
  await advance(p, 1);
  assert.equal(await screen(p), 'scan');
  assert.equal((await callsReach(p, 'detect_tools', scans + 1)).length, scans + 1, 'the scan restarts 700 ms after the restore');
  await p.close();
});

test('the key field, the sign-in link state and skip', async () => {
  const names = [W.descriptor('a', { name: W.HOSTILE.markup }), W.descriptor('b', { name: W.HOSTILE.rtl }), W.descriptor('c', { name: W.HOSTILE.long })];
  const p = await openWizard({ detect_tools: { value: names }, set_api_key: { error: { code: 'bad_request', message: 'key must start with vk- and be at least 20 characters' } } }, { signedIn: false });
  await toFound(p);
  assert.deepEqual(await p.page.$$eval('#found-lede .tool', (s) => s.map((e) => e.textContent)), names.map((n) => n.name));
  assert.deepEqual(await p.page.$$eval('.tool-name', (s) => s.map((e) => e.textContent)), names.map((n) => n.name));
  assert.equal(await p.page.evaluate(() => [document.querySelectorAll('.onboard img').length, window.__pwned]).then(JSON.stringify), '[0,null]');
  assert.equal(await text(p, '#connectLabel'), 'Sign in to Vorn');
  assert.equal(await isHidden(p, '#found-signin-note'), false);

  // A sign-in link whose state does not match the stored one changes nothing.
  await p.page.evaluate(() => sessionStorage.setItem('vorn.onboarding.oauth_state', 'abc'));
  await p.bridge.emit('vorn://oauth-token-received', { state: 'xyz' });
  assert.equal(await toastText(p), 'Sign-in state mismatch. Try again.');
  assert.equal(await text(p, '#connectLabel'), 'Sign in to Vorn');

  await p.page.click('#connectBtn');
  assert.equal(await screen(p), 'key');
  assert.equal(await p.page.$eval('#paste-key', (i) => [i.type, i.autocomplete, i.spellcheck].join()), 'password,off,false');
  await p.page.fill('#paste-key', 'vk-' + 'a'.repeat(16));
  assert.equal(await text(p, '#key-status'), 'Should start with vk- and be at least 20 characters.');
  assert.equal(await p.page.$eval('#useKeyBtn', (b) => b.disabled), true);
  await p.page.fill('#paste-key', ` ${KEY} `);
  assert.equal(await text(p, '#key-status'), 'Looks valid, ending in \u2026WXYZ.');
  await p.page.press('#paste-key', 'Enter');
  await until(p, () => !document.getElementById('toast').hidden && document.getElementById('toast').textContent.startsWith('Could not'));
  assert.equal(await toastText(p), 'Could not save key: key must start with vk- and be at least 20 characters');
  assert.equal(await p.page.$eval('#paste-key', (i) => i.value), ` ${KEY} `, 'kept after a failure');

  p.bridge.answer('set_api_key', { value: { configured: true, key_tail: 'WXYZ' } });
  await p.page.click('#useKeyBtn');
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
  assert.deepEqual(await p.page.evaluate(() => [document.getElementById('paste-key').value, document.getElementById('key-status').textContent]), ['', '']);
  assert.equal(await text(p, '#connectLabel'), 'Connect 3 tools & route');
  assert.equal(await p.page.evaluate(() => sessionStorage.getItem('vorn.onboarding.oauth_state')), null);
  const withKey = p.bridge.calls().filter((c) => JSON.stringify(c.args).includes(KEY));
  assert.deepEqual(withKey.map((c) => [c.cmd, c.args]), [['set_api_key', { apiKey: KEY }], ['set_api_key', { apiKey: KEY }]]);
  assert.ok(!p.consoleErrors.some((e) => e.includes(KEY)));

  // With no stored state any completion counts.
  await p.bridge.emit('vorn://oauth-token-received', { state: 'anything' });
  assert.equal(await toastText(p), 'Sign-in completed.');
  await p.page.click('[data-action="skip"]');
  assert.equal((await callsReach(p, 'close_wizard', 1)).length, 1);
  await p.close();
});

// The browser's sign-in can take minutes, or the browser may never show:
// the page says it waits, the focus stays on a control that stops the wait,
// and stopping ends that very sign-in in the desktop, whose answer gives the
// sign-in button (and the focus) back.
test('the sign-in wait says so, keeps the focus and stops the sign-in itself', async () => {
  const p = await openWizard({}, { signedIn: false });
  await toFound(p);
  await p.page.click('#connectBtn');
  assert.equal(await screen(p), 'key');
  const gate = p.bridge.hold('begin_browser_signin');
  // As the desktop does: the stop ends the waiting sign-in, which answers so.
  p.bridge.answer('cancel_browser_signin', () => {
    gate.release({ error: { code: 'internal', message: 'sign-in stopped before the browser came back' } });
    return { value: true };
  });
  const signIn = p.page.locator('[data-action="signin-browser"]');
  await signIn.focus();
  await p.page.keyboard.press('Enter');
  await until(p, () => !document.getElementById('signin-wait').hidden);
  assert.equal(await text(p, '#signin-wait-text'), 'Waiting for you to sign in in your browser…');
  assert.equal(await p.page.evaluate(() => document.activeElement?.id), 'signin-stop');
  assert.equal(await signIn.isDisabled(), true);
  await p.shot('wizard-page-540x560-signing-in');

  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('signin-wait').hidden);
  const begun = p.bridge.calls('begin_browser_signin').map((c) => c.args);
  assert.equal(begun.length, 1);
  assert.match(begun[0].attempt, /^[0-9a-f]{32}$/);
  assert.deepEqual(p.bridge.calls('cancel_browser_signin').map((c) => c.args), begun, 'the stop names its sign-in');
  assert.equal(await signIn.isDisabled(), false);
  assert.equal(await p.page.evaluate(() => document.activeElement?.dataset.action), 'signin-browser');
  assert.equal(await toastText(p), 'Stopped waiting for the browser. Sign in again, or paste a key.');
  assert.equal(await p.page.evaluate(() => document.getElementById('toast').classList.contains('err')), false);
  await p.shot('wizard-page-540x560-stopped-waiting');

  // A second sign-in has a name of its own; a desktop that cannot take the
  // stop leaves the page to stop waiting by itself, and the answer that
  // comes after changes nothing.
  const late = p.bridge.hold('begin_browser_signin');
  p.bridge.answer('cancel_browser_signin', { reject: 'command cancel_browser_signin not found' });
  await p.page.keyboard.press('Enter');
  await until(p, () => !document.getElementById('signin-wait').hidden);
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('signin-wait').hidden);
  const names = p.bridge.calls('begin_browser_signin').map((c) => c.args.attempt);
  assert.equal(names.length, 2);
  assert.notEqual(names[0], names[1]);
  assert.equal(await toastText(p), 'Stopped waiting for the browser. Sign in again, or paste a key.');
  late.release({ value: { configured: true, key_tail: 'WXYZ' } });
  await settle(p);
  assert.equal(await screen(p), 'key', 'a late answer moves nothing');
  await p.close();
});

// The shell's sign-in (its "Sign in" chip, set-up at the first start) is the
// same sheet: the same wait, and its stop ends that sign-in.
test('in the sheet, the sign-in wait stops the sign-in it started', async () => {
  const p = await ui.open('shell/index.html', {
    answers: {
      get_menu: { value: W.menu({ account_email: null }, { api_key_configured: false }) }, check_for_update: { value: null },
      list_tools: { value: [] }, detect_tools: { value: THREE }, get_api_key_status: { value: { configured: false, key_tail: null } },
    },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['connected-tools', 'inspector', 'logs', 'diagnostics', 'settings']) await stubView(page, folder);
    },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'), undefined, { what: 'sheet' });
  await veilGone(p);
  await toFound(p);
  await until(p, () => document.getElementById('connectLabel').textContent === 'Sign in to Vorn', undefined, { what: 'signed-out label' });
  await p.page.click('#connectBtn');
  const gate = p.bridge.hold('begin_browser_signin');
  p.bridge.answer('cancel_browser_signin', () => {
    gate.release({ error: { code: 'internal', message: 'sign-in stopped before the browser came back' } });
    return { value: true };
  });
  await p.page.click('[data-action="signin-browser"]');
  await until(p, () => !document.getElementById('signin-wait').hidden);
  assert.equal(await p.page.evaluate(() => document.activeElement?.id), 'signin-stop');
  await p.shot('shell-sheet-960x680-signing-in');
  await p.page.keyboard.press('Enter');
  await until(p, () => document.getElementById('signin-wait').hidden);
  assert.deepEqual(p.bridge.calls('cancel_browser_signin').map((c) => c.args), p.bridge.calls('begin_browser_signin').map((c) => c.args));
  assert.equal(await toastText(p), 'Stopped waiting for the browser. Sign in again, or paste a key.');
  assert.equal(await p.page.evaluate(() => document.activeElement?.dataset.action), 'signin-browser');
  p.assertClean();
  await p.close();
});

test('in the sheet, Escape during a held batch draws nothing later', async () => {
  const signedOut = W.menu({ account_email: null }, { api_key_configured: false });
  const p = await ui.open('shell/index.html', {
    answers: {
      get_menu: { value: signedOut }, check_for_update: { value: null }, list_tools: { value: [] },
      detect_tools: { value: THREE }, get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } },
    },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['connected-tools', 'inspector', 'logs', 'diagnostics', 'settings']) await stubView(page, folder);
    },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'), undefined, { what: 'sheet' });
  await veilGone(p);
  await toFound(p);
  await until(p, () => document.getElementById('connectLabel').textContent === 'Connect 3 tools & route', undefined, { what: 'signed-in label' });
  const gate = p.bridge.hold('connect_tools_batch');
  await p.page.click('#connectBtn');
  await until(p, () => document.querySelectorAll('#wireList .wire-row').length === 3);
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.evaluate(() => document.getElementById('sheet-scrim').hidden), true);
  gate.release({ value: { installed: [], failed: { tool: 'codex', reason: 'x' }, rolled_back: [], rollback_failures: [], preflight_path: '/p' } });
  await advance(p, 3000);
  assert.equal(await p.page.evaluate(() => [document.getElementById('sheet-host').childElementCount, document.querySelectorAll('.toast:not([hidden])').length]).then(JSON.stringify), '[0,0]');
  p.assertClean();
  await p.close();
});

test('running set-up again shows wired tools as connected and leaves them out of the batch', async () => {
  const listed = [W.wiring('codex', 'routed', { wired: true, name: 'Codex' }), W.wiring('cline', 'drifted', { wired: true, name: 'Cline' }),
    W.wiring('cursor', 'unconfigured', { name: 'Cursor' })];
  const p = await openWizard({ list_tools: { value: listed },
    connect_tools_batch: { value: { installed: [], failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } } });
  await toFound(p);
  assert.deepEqual(await p.page.$$eval('.tool-row', (rows) => rows.map((r) => [r.dataset.id, r.getAttribute('role'),
    r.querySelector('.tool-wired')?.textContent ?? null])),
  [['codex', null, 'Connected'], ['cursor', 'checkbox', null], ['cline', null, 'Connected, edited since']]);
  await until(p, () => document.getElementById('connectLabel').textContent === 'Connect 1 tool & route');
  await p.page.click('.tool-row[data-id="codex"]');
  assert.equal(await text(p, '#connectLabel'), 'Connect 1 tool & route', 'a wired tool is no checkbox');
  await p.page.click('#connectBtn');
  await callsReach(p, 'connect_tools_batch', 1);
  assert.deepEqual(p.bridge.calls('connect_tools_batch')[0].args, { ids: ['cursor'] });
  await p.close();

  const all = await openWizard({ list_tools: { value: listed.slice(0, 2) }, detect_tools: { value: THREE.filter((t) => t.id !== 'cursor') } });
  await toFound(all);
  await until(all, () => document.getElementById('connectLabel').textContent === 'Done');
  assert.equal(await text(all, '#found-signin-note'), 'Every tool found already routes through Vorn.');
  await all.page.click('#connectBtn');
  await callsReach(all, 'close_wizard', 1);
  assert.equal(all.bridge.calls('connect_tools_batch').length, 0);
  await all.close();
});
