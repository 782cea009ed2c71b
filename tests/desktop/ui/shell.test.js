// The shell page in Chromium: start view, chrome refresh, the sheet, pause,
// updates and navigation. Views and the wizard are stand-ins here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, text, isHidden, pausedClock, advance, settle, stubView, viewLog, setDocumentHidden, callsReach, viewportColours } from './page-kit.js';
import * as W from './fixtures/wire.js';

const FOLDERS = ['connected-tools', 'inspector', 'logs', 'diagnostics', 'settings', 'wizard'];
let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

async function openShell(query = '', { answers = {}, stubs = {} } = {}) {
  return ui.open(`shell/index.html${query}`, {
    answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...answers },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of FOLDERS) await stubView(page, folder, stubs[folder]);
    },
  });
}

// A shell opened for a view draws nothing but its background until that
// view is in place: its first frame shows that view marked, its markup in
// the content area, and the chrome's first data; no other view shows first.
test('the first frame of a shell opened for a view is that view', async () => {
  const cases = [
    { query: '?view=settings', view: 'settings', folder: 'settings' },
    { query: '?view=logs', view: 'logs', folder: 'logs' },
    { query: '', view: 'tools', folder: 'connected-tools' },
  ];
  for (const c of cases) {
    let asked;
    const requested = new Promise((resolve) => { asked = resolve; });
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const p = await openShell(c.query, { stubs: { [c.folder]: { fragmentGate: () => { asked(); return gate; } } } });
    await requested;
    assert.equal(await viewportColours(p), 1, `${c.query}: drawn before the view was in place`);
    release();
    await until(p, (folder) => (window.__viewLog ?? []).includes(`mount ${folder}:${folder}`), c.folder, { what: 'view mount' });
    await until(p, () => getComputedStyle(document.body).visibility === 'visible', undefined, { what: 'page shown' });
    assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('.nav-item.active')].map((e) => e.dataset.view)), [c.view]);
    assert.equal(await p.page.evaluate(() => document.querySelector('#content .view-root')?.dataset.stub), c.folder);
    assert.equal(await text(p, '#proxy-label'), 'Live', 'the chrome has its first data');
    assert.equal(await p.page.evaluate(() => document.getElementById('view-fade').classList.contains('show')), false);
    assert.ok(await viewportColours(p) > 1);
    p.assertClean();
    await p.close();
  }
});

// Data that does not come keeps the page from showing a moment only: then
// the view shows in its own loading state (here, its bare markup).
test('a first view whose data does not come shows after a moment', async () => {
  const p = await openShell('?view=settings', { stubs: { settings: { pendingMount: true } } });
  await until(p, () => (window.__viewLog ?? []).includes('mount settings:settings'), undefined, { what: 'view mount' });
  await settle(p);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).visibility), 'hidden');
  await advance(p, 150);
  await until(p, () => getComputedStyle(document.body).visibility === 'visible', undefined, { what: 'page shown' });
  assert.equal(await p.page.evaluate(() => document.querySelector('.nav-item.active')?.dataset.view), 'settings');
  assert.equal(await p.page.evaluate(() => document.querySelector('#content .view-root')?.dataset.stub), 'settings');
  p.assertClean();
  await p.close();
});

// A page whose script never gets to its first view still shows, after a
// few seconds, rather than leave the window blank.
test('a shell whose script does not run shows after a few seconds', async () => {
  const p = await ui.open('shell/index.html?view=settings', {
    answers: { get_menu: { value: W.menu() } },
    setup: async (page) => {
      await pausedClock(page);
      await page.route('**/shell/shell.js', (route) => route.fulfill({ status: 404, body: '' }));
    },
  });
  await settle(p);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).visibility), 'hidden');
  await advance(p, 4000);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).visibility), 'visible');
  await p.close({ problems: 'expected' });
});

const started = (p) => until(p, () => (window.__viewLog ?? []).length > 0, undefined, { what: 'first view' });
const sheetOpen = (p) => p.page.evaluate(() => !document.getElementById('sheet-scrim').hidden);

test('the address picks the first view; a name that is no view gives tools', async () => {
  for (const [query, want] of [['?view=logs', 'mount logs:logs'], ['?view=popover', 'mount connected-tools:connected-tools'], ['', 'mount connected-tools:connected-tools']]) {
    const p = await openShell(query);
    await started(p);
    assert.deepEqual(await viewLog(p), [want], query);
    p.assertClean();
    await p.close();
  }
});

// The account chip follows the tray's rule on the service's answer: the
// account's e-mail when it names one, "Sign in" while no key is in use, and
// no chip while a pasted key is; none either before the service has said.
test('the account chip offers sign-in only while no key is in use', async () => {
  const p = await openShell('', { answers: { get_menu: { error: { code: 'internal', message: 'connection refused' } } } });
  await started(p);
  await until(p, () => document.getElementById('proxy-label').textContent === "Vorn's service is not running");
  assert.equal(await isHidden(p, '#account-chip'), true, 'nothing offered before the service has said');

  const states = [
    { name: 'pasted-key', menu: W.menu({ account_email: null }, { api_key_configured: true }), shown: false },
    { name: 'signed-out', menu: W.menu({ account_email: null }, { api_key_configured: false }), shown: true, label: 'Sign in' },
    { name: 'signed-in', menu: W.menu({ account_email: 'ann@example.com' }, { api_key_configured: true }), shown: true, label: 'ann@example.com' },
    { name: 'pasted-key-again', menu: W.menu({ account_email: null }, { api_key_configured: true }), shown: false },
  ];
  for (const state of states) {
    p.bridge.answer('get_menu', { value: state.menu });
    const reads = p.bridge.calls('get_menu').length;
    await advance(p, 4000);
    await callsReach(p, 'get_menu', reads + 1);
    await settle(p);
    assert.equal(await isHidden(p, '#account-chip'), !state.shown, state.name);
    if (state.shown) assert.equal(await text(p, '#account-text'), state.label, state.name);
    if (!state.name.endsWith('again')) await p.shot(`shell-960x680-account-chip-${state.name}`);
  }
  assert.equal(await sheetOpen(p), false, 'a key in use at the first answer opens no set-up');
  p.assertClean();
  await p.close();
});

test('the sheet opens once, on the first successful read, never when signed in', async () => {
  let reads = 0;
  const signedOut = W.menu({ account_email: null }, { api_key_configured: false });
  const p = await openShell('', {
    answers: { get_menu: () => (++reads <= 2 ? { error: { code: 'internal', message: 'connection refused' } } : { value: signedOut }) },
  });
  await started(p);
  await until(p, () => document.getElementById('proxy-label').textContent === "Vorn's service is not running");
  assert.equal(await sheetOpen(p), false, 'no sheet while the daemon is down');
  await advance(p, 4000);
  assert.equal(await sheetOpen(p), false);
  await advance(p, 4000);
  await until(p, () => (window.__viewLog ?? []).includes('mount wizard:wizard'), undefined, { what: 'wizard mount' });
  assert.equal(await sheetOpen(p), true);
  assert.equal(await text(p, '#account-text'), 'Sign in');

  // Escape closes; a click inside does not; the scrim does; polls never reopen it.
  await p.page.keyboard.press('Escape');
  assert.equal(await sheetOpen(p), false);
  await advance(p, 12000);
  assert.equal(await sheetOpen(p), false, 'later polls leave it closed');
  await p.page.click('#account-chip');
  await until(p, () => !document.getElementById('sheet-scrim').hidden);
  await p.page.click('#sheet-host p');
  assert.equal(await sheetOpen(p), true, 'a click inside keeps it');
  await p.page.mouse.click(5, 300);
  assert.equal(await sheetOpen(p), false, 'the scrim closes it');
  p.assertClean();
  await p.close();

  const slow = await openShell('', { answers: { get_menu: { error: { code: 'internal', message: 'down' } } } });
  await started(slow);
  await advance(slow, 8000);
  slow.bridge.answer('get_menu', { value: W.menu() });
  await advance(slow, 4000);
  await until(slow, () => document.getElementById('account-text').textContent === 'ann@example.com');
  assert.equal(await sheetOpen(slow), false, 'a signed-in user never sees it');
  await slow.close();
});

test('offline disables the toggle; paused is read from the status alone', async () => {
  const p = await openShell('', { answers: { get_menu: { error: 'bridge gone' } } });
  await started(p);
  await until(p, () => document.getElementById('proxy-label').textContent === "Vorn's service is not running");
  assert.equal(await p.page.evaluate(() => document.getElementById('pause-toggle').disabled), true);
  await p.page.evaluate(() => document.getElementById('pause-toggle').click());
  await settle(p);
  assert.equal(p.bridge.calls('proxy_pause').length, 0);
  await p.close();

  const paused = W.menu({ paused: null }, { paused: true });
  const q = await openShell('', { answers: { get_menu: { value: paused } } });
  await started(q);
  await until(q, () => document.getElementById('proxy-label').textContent === 'Paused');
  assert.equal(await text(q, '#pause-label'), 'Resume routing');
  assert.equal(await text(q, '#pause-hint'), 'Routing paused. Your tools are using their own providers.');
  assert.equal(await isHidden(q, '#pause-hint'), false);
  await q.close();
});

test('pause and resume failures land in the hint', async () => {
  const p = await openShell('', {
    answers: {
      get_menu: { value: W.menu({ paused: true }) },
      proxy_resume: { value: { connected: ['codex'], failed: [{ tool: 'wayland', reason: 'file is read-only' }] } },
    },
  });
  await started(p);
  await until(p, () => document.getElementById('pause-label').textContent === 'Resume routing');
  await p.page.click('#pause-toggle');
  await until(p, () => document.getElementById('pause-hint').textContent === 'Could not resume wayland: file is read-only');
  assert.ok(p.consoleErrors.some((e) => e.includes('[shell] Could not resume wayland')));

  p.bridge.answer('get_menu', { value: W.menu() });
  p.bridge.answer('proxy_pause', { error: { code: 'busy', message: 'store locked' } });
  await advance(p, 4000);
  await until(p, () => document.getElementById('pause-label').textContent === 'Pause routing');
  // Where Pause is offered, it says what it does to a tool session already running.
  assert.equal(await p.page.getAttribute('#pause-toggle', 'title'),
    'Pause routing. Tool sessions already running keep routing through Vorn until restarted.');
  await p.page.click('#pause-toggle');
  await until(p, () => document.getElementById('pause-hint').textContent === 'Could not pause routing: store locked');
  assert.equal(await p.page.evaluate(() => document.getElementById('pause-toggle').disabled), false);
  await p.close();
});

test('badge, version and the 4 s poll', async () => {
  const tools = [W.wiring('codex', 'routed', { wired: true }), W.wiring('cursor', 'unconfigured'), W.wiring('x', 'orphaned', { detected: false })];
  const p = await openShell('', { answers: { get_menu: { value: W.menu({ tools }) } } });
  await started(p);
  await until(p, () => document.getElementById('version').textContent === 'vorn 0.3.5');
  assert.equal(await text(p, '#count-tools'), '3');
  assert.equal(await isHidden(p, '#count-tools'), false);
  const before = p.bridge.calls('get_menu').length;
  await advance(p, 8000);
  for (let i = 0; i < 100 && p.bridge.calls('get_menu').length < before + 2; i++) await settle(p);
  assert.equal(p.bridge.calls('get_menu').length, before + 2);
  p.bridge.answer('get_menu', { value: W.menu({ tools: [], account_email: `  ${W.HOSTILE.markup}` }) });
  await advance(p, 4000);
  await until(p, () => document.getElementById('count-tools').hidden, undefined, { what: 'badge hidden' });
  assert.equal(await text(p, '#account-text'), `  ${W.HOSTILE.markup}`, 'an e-mail is text, never markup');
  assert.equal(await text(p, '#account-avatar'), '<', 'the first character after the blanks');
  p.bridge.answer('get_menu', { value: W.menu({ account_email: '  zoe@example.com' }) });
  await advance(p, 4000);
  await until(p, () => document.getElementById('account-avatar').textContent === 'Z');
  assert.equal(await p.page.evaluate(() => [document.querySelectorAll('.chrome img').length, window.__pwned]).then(JSON.stringify), '[1,null]');
  assert.equal(p.bridge.calls('check_for_update').length, 1, 'one update check at start');
  await p.close();
});

test('the wordmark pulses in steps while live, and holds still when hidden, with reduced motion or offline', async () => {
  const p = await openShell();
  await started(p);
  await until(p, () => document.body.classList.contains('is-live'), undefined, { what: 'live' });
  const opacity = () => p.page.evaluate(() => document.querySelector('.wordmark').style.opacity);
  const levels = async (ms) => {
    const seen = [];
    for (let t = 0; t < ms; t += 100) {
      await p.page.clock.runFor(100);
      seen.push(await opacity());
    }
    return seen;
  };
  const shown = await levels(2400);
  assert.ok(shown.includes('0.62') && shown.includes('1'), `down to 0.62 and back: ${shown}`);
  assert.deepEqual(new Set(shown), new Set(['1', '0.62']), `held at each end, not a frame each: ${[...new Set(shown)]}`);

  const setHidden = (hidden) => setDocumentHidden(p, hidden);
  await setHidden(true);
  assert.deepEqual(new Set(await levels(2400)), new Set(['']), 'nothing runs while hidden');
  await setHidden(false);
  assert.ok((await levels(2400)).includes('0.62'), 'shown again, it pulses again');

  await p.page.emulateMedia({ reducedMotion: 'reduce' });
  await until(p, () => document.querySelector('.wordmark').style.opacity === '', undefined, { what: 'reduced motion seen' });
  assert.deepEqual(new Set(await levels(2400)), new Set(['']), 'no pulse with reduced motion');
  await p.page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.ok((await levels(2400)).includes('0.62'));

  p.bridge.answer('get_menu', { error: { code: 'internal', message: 'daemon offline' } });
  await advance(p, 4000);
  await until(p, () => !document.body.classList.contains('is-live'), undefined, { what: 'offline' });
  assert.deepEqual(new Set(await levels(2400)), new Set(['']), 'no pulse once not live');
  p.assertClean();
  await p.close();
});

test('a hidden window is not polled; shown again, its chrome refreshes at once', async () => {
  const p = await openShell();
  await started(p);
  await until(p, () => document.getElementById('version').textContent === 'vorn 0.3.5');
  await setDocumentHidden(p, true);
  const before = p.bridge.calls('get_menu').length;
  await advance(p, 12000);
  assert.equal(p.bridge.calls('get_menu').length, before, 'hidden: no poll');
  await setDocumentHidden(p, false);
  assert.equal((await callsReach(p, 'get_menu', before + 1)).length, before + 1, 'shown: one refresh at once');
  await advance(p, 4000);
  assert.equal((await callsReach(p, 'get_menu', before + 2)).length, before + 2, 'then the poll again');
  await p.close();
});

test('update bar: Later, an explicit check, a failed install', async () => {
  const p = await openShell('', { answers: { check_for_update: { value: { version: '0.4.0', notes: null, current: '0.3.5' } } } });
  await started(p);
  await until(p, () => !document.getElementById('update-bar').hidden);
  assert.equal(await text(p, '#update-bar-text'), 'Update available (v0.4.0)');
  await p.page.click('#update-later');
  assert.equal(await isHidden(p, '#update-bar'), true);
  const asked = await p.page.evaluate(() => window.__vornUpdate.check());
  assert.deepEqual(asked, { available: true, message: 'Update available (v0.4.0)' });
  assert.equal(await isHidden(p, '#update-bar'), false);

  p.bridge.answer('install_update', { error: { code: 'internal', message: 'update install failed: bad signature' } });
  await p.page.click('#update-now');
  await until(p, () => document.getElementById('update-bar-text').textContent.startsWith('Update failed'));
  assert.equal(await text(p, '#update-bar-text'), 'Update failed: update install failed: bad signature');
  assert.deepEqual(await p.page.evaluate(() => [document.getElementById('update-now').disabled, document.getElementById('update-now').textContent]), [false, 'Update now']);

  // An install that answers at all found nothing on its second check.
  p.bridge.answer('install_update', { value: null });
  await p.page.click('#update-now');
  await until(p, () => document.getElementById('update-bar').hidden, undefined, { what: 'bar hidden' });
  assert.equal(await text(p, '#update-now'), 'Update now');

  p.bridge.answer('check_for_update', { value: null });
  assert.deepEqual(await p.page.evaluate(() => window.__vornUpdate.check()), { available: false, message: 'You are up to date.' });
  p.bridge.answer('check_for_update', { error: { code: 'internal', message: 'updater unavailable: no key' } });
  const failed = await p.page.evaluate(() => window.__vornUpdate.check().then(() => 'resolved', (e) => e.message));
  assert.equal(failed, 'updater unavailable: no key', 'an asked-for check reports its failure');
  await p.close();
});

test('navigation: two quick choices mount only the second; a 404 can be chosen again; foreign messages are ignored', async () => {
  const p = await openShell('', { stubs: { logs: { fragmentStatus: (n) => (n === 1 ? 404 : 200) } } });
  await started(p);
  await p.page.evaluate(() => { window.__vornShell.navigate('activity'); window.__vornShell.navigate('diagnostics'); });
  await until(p, () => (window.__viewLog ?? []).includes('mount diagnostics:diagnostics'));
  await settle(p);
  assert.deepEqual(await viewLog(p), ['mount connected-tools:connected-tools', 'unmount connected-tools', 'mount diagnostics:diagnostics']);

  await p.page.click('.nav-item[data-view="logs"]');
  await until(p, () => document.querySelector('.nav-item.active')?.dataset.view === 'logs');
  await settle(p);
  assert.ok(!(await viewLog(p)).includes('mount logs:logs'), 'the 404 mounts nothing');
  assert.ok(p.consoleErrors.some((e) => e.includes('view fragment load failed:') && e.includes('HTTP 404')));
  await p.page.click('.nav-item[data-view="logs"]');
  await until(p, () => (window.__viewLog ?? []).includes('mount logs:logs'), undefined, { what: 'second try' });

  await p.page.click('#account-chip'); // signed in: opens the dashboard, not the sheet
  assert.deepEqual(p.bridge.calls('open_url').map((c) => c.args), [{ url: 'https://vorn.dev/dashboard' }]);
  await p.page.evaluate(() => window.__vornShell.closeSheet()); // nothing open: nothing happens
  const signedOut = W.menu({ account_email: null }, { api_key_configured: false });
  p.bridge.answer('get_menu', { value: signedOut });
  await advance(p, 4000);
  await until(p, () => document.getElementById('account-text').textContent === 'Sign in');
  await p.page.click('#account-chip');
  await until(p, () => !document.getElementById('sheet-scrim').hidden);
  await p.page.evaluate(() => {
    const data = { type: 'vorn:wizard-done', view: 'settings' };
    window.dispatchEvent(new MessageEvent('message', { data, origin: 'https://evil.example', source: window }));
    window.dispatchEvent(new MessageEvent('message', { data, origin: location.origin, source: null }));
    window.postMessage({ type: 'vorn:other' }, '/');
  });
  await settle(p);
  assert.equal(await sheetOpen(p), true, 'foreign and unknown messages are ignored');
  await p.page.evaluate(() => window.postMessage({ type: 'vorn:wizard-skip' }, '/'));
  await until(p, () => document.getElementById('sheet-scrim').hidden);
  await p.page.evaluate(() => window.postMessage({ type: 'vorn:wizard-done', view: 'settings' }, '/'));
  await settle(p);
  assert.ok(!(await viewLog(p)).includes('mount settings:settings'), 'a closed sheet ignores the second close');
  await p.close();
});

test('?mock=1 without a bridge loads the development bridge; with one it does not', async () => {
  const p = await ui.open('shell/index.html?mock=1', { bridge: false });
  await until(p, () => document.querySelectorAll('#ct-tbody .ct-row').length > 0, undefined, { what: 'canned tools' });
  await until(p, () => document.getElementById('proxy-label').textContent === 'Live', undefined, { what: 'canned menu' });
  p.assertClean();
  await p.close();

  const q = await openShell('?mock=1');
  await started(q);
  const loaded = await q.page.evaluate(() => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/dev-bridge.js')));
  assert.equal(loaded, false);
  await q.close();
});
