// The shared page rules, imported directly (no browser).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { UI_ROOT } from './harness.js';
import { isUnauthorized, makeIpc, ipc } from '../../../desktop/ui/shared/ipc.js';
import { deriveAccount } from '../../../desktop/ui/shared/account.js';
import { DASHBOARD_URL, accountClickTarget } from '../../../desktop/ui/shared/account-action.js';
import { derivePauseChrome } from '../../../desktop/ui/shared/pause-state.js';
import { normalizeStatus, mapStatus, deriveToolState } from '../../../desktop/ui/shared/status.js';
import { planFlip, resolveOutcome } from '../../../desktop/ui/shared/row-machine.js';
import { connectAll } from '../../../desktop/ui/shared/connect-orchestrator.js';
import { PRIORITY, toolRank, compareToolIds } from '../../../desktop/ui/shared/tool-order.js';
import { ICONS, iconFor } from '../../../desktop/ui/shared/tool-icons.js';
import { UP_TO_DATE_MESSAGE, deriveUpdateBanner } from '../../../desktop/ui/shared/update-banner.js';
import { deriveHero } from '../../../desktop/ui/shared/hero.js';
import { tilde } from '../../../desktop/ui/shared/tilde.js';
import { errMessage, readFailure, userMessage } from '../../../desktop/ui/shared/error-text.js';

// An invoke that answers from a script of outcomes and counts the calls.
function scripted(...outcomes) {
  const calls = [];
  const invoke = (...args) => {
    calls.push(args);
    const next = outcomes.shift();
    return next && 'error' in next ? Promise.reject(next.error) : Promise.resolve(next?.value);
  };
  return { invoke, calls };
}

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

test('ipc repeats once after an authorisation failure, never more', async () => {
  const unauthorized = { code: 'unauthorized', message: 'missing token' };
  const http401 = { code: 'internal', message: 'daemon returned HTTP 401 Unauthorized' };
  const rows = [
    { name: 'unauthorized then success', script: [{ error: unauthorized }, { value: 'menu' }], want: { value: 'menu' }, calls: 2 },
    { name: 'HTTP 401 message is repeated', script: [{ error: http401 }, { value: 1 }], want: { value: 1 }, calls: 2 },
    { name: 'two unauthorized in a row give the second', script: [{ error: unauthorized }, { error: { code: 'unauthorized', message: 'second' } }], want: { error: { code: 'unauthorized', message: 'second' } }, calls: 2 },
    { name: 'drift is passed on', script: [{ error: { code: 'drift', message: 'x' } }], want: { error: { code: 'drift', message: 'x' } }, calls: 1 },
    { name: 'unrelated 401 text is passed on', script: [{ error: { code: 'internal', message: 'upstream model gpt-401 unavailable' } }], want: { error: { code: 'internal', message: 'upstream model gpt-401 unavailable' } }, calls: 1 },
    { name: 'plain text is passed on', script: [{ error: 'command get_menu not found' }], want: { error: 'command get_menu not found' }, calls: 1 },
    { name: 'success needs one call', script: [{ value: null }], want: { value: null }, calls: 1 },
  ];
  for (const row of rows) {
    const { invoke, calls } = scripted(...row.script);
    const got = await settle(makeIpc(invoke).menu());
    assert.deepEqual(got, row.want, row.name);
    assert.equal(calls.length, row.calls, row.name);
    assert.ok(calls.every((c) => c.length === 1 && c[0] === 'get_menu'), `${row.name}: invoked with no arguments`);
  }
});

test('isUnauthorized reads the code or a whole 401 in the message', () => {
  const rows = [
    [null, false], [undefined, false], ['daemon returned HTTP 401', false], [{}, false],
    [{ code: 'unauthorized' }, true],
    [{ code: 'internal', message: 'daemon returned HTTP 401' }, true],
    [{ code: 'internal', message: 'daemon returned HTTP 401.' }, true],
    [{ code: 'internal', message: 'daemon returned HTTP 4011 Weird' }, false],
    [{ code: 'internal', message: 'daemon returned HTTP 403 Forbidden' }, false],
    [{ code: 'internal', message: null }, false],
  ];
  for (const [error, want] of rows) assert.equal(isUnauthorized(error), want, JSON.stringify(error));
});

test('ipc methods call their commands with their arguments', async () => {
  const rows = [
    ['status', [], ['daemon_status']],
    ['menu', [], ['get_menu']],
    ['tools', [], ['list_tools']],
    ['connect', ['codex'], ['connect_tool', { id: 'codex' }]],
    ['disconnect', ['codex'], ['disconnect_tool', { id: 'codex' }]],
    ['resetAll', [], ['reset_all']],
    ['openDrift', ['a&b'], ['open_drift_modal', { toolId: 'a&b' }]],
    ['openConfig', ['codex'], ['open_config_file', { toolId: 'codex' }]],
    ['popoverHide', [], ['popover_hide']],
    ['popoverIsVisible', [], ['popover_is_visible']],
  ];
  for (const [method, args, want] of rows) {
    const { invoke, calls } = scripted({ value: 1 });
    await makeIpc(invoke)[method](...args);
    assert.deepEqual(calls, [want], method);
  }
});

test('ipc without a bridge resolves with nothing; a bridge installed later is used', async () => {
  assert.equal(globalThis.__vornBridge, undefined);
  assert.equal(await ipc.menu(), undefined);
  const seen = [];
  globalThis.__vornBridge = { invoke: async (...a) => { seen.push(a); return 'late'; } };
  try {
    assert.equal(await ipc.connect('codex'), 'late');
    assert.deepEqual(seen, [['connect_tool', { id: 'codex' }]]);
  } finally {
    delete globalThis.__vornBridge;
  }
});

test('deriveAccount', () => {
  const status = (keyed) => ({ api_key_configured: keyed, proxy_state: 'running' });
  const rows = [
    { name: 'keyed, no e-mail (a pasted key)', menu: { status: status(true), account_email: null }, want: { signedIn: true, unknown: false, shown: false, label: 'Account' } },
    { name: 'keyed, e-mail', menu: { status: status(true), account_email: 'ana@example.org' }, want: { signedIn: true, unknown: false, shown: true, label: 'ana@example.org' } },
    { name: 'unkeyed, e-mail', menu: { status: status(false), account_email: 'ana@example.org' }, want: { signedIn: true, unknown: false, shown: true, label: 'ana@example.org' } },
    { name: 'unkeyed, empty e-mail', menu: { status: status(false), account_email: '' }, want: { signedIn: false, unknown: false, shown: true, label: 'Sign in' } },
    { name: 'keyed, empty e-mail', menu: { status: status(true), account_email: '' }, want: { signedIn: true, unknown: false, shown: false, label: 'Account' } },
    { name: 'no menu', menu: undefined, want: { signedIn: false, unknown: true, shown: true, label: 'Checking…' } },
    { name: 'menu without status', menu: { tools: [] }, want: { signedIn: false, unknown: true, shown: true, label: 'Checking…' } },
  ];
  for (const row of rows) assert.deepEqual(deriveAccount(row.menu), row.want, row.name);
});

test('accountClickTarget and DASHBOARD_URL', () => {
  assert.match(DASHBOARD_URL, /^https:\/\/[^/]+\/dashboard$/);
  assert.deepEqual(accountClickTarget(true), { command: 'open_url', args: { url: DASHBOARD_URL } });
  assert.deepEqual(accountClickTarget(false), { command: 'open_settings', args: {} });
  const a = accountClickTarget(false);
  a.args.x = 1;
  assert.deepEqual(accountClickTarget(false).args, {}, 'answers are fresh objects');
});

test('derivePauseChrome', () => {
  const hint = 'Routing paused. Your tools are using their own providers.';
  // Where Pause is offered, its title says what it does to a running session.
  const pauseTitle = 'Pause routing. Tool sessions already running keep routing through Vorn until restarted.';
  const chrome = (pillState, pillLabel, controlLabel, controlAction, controlDisabled, h) =>
    ({ pillState, pillLabel, controlLabel, controlTitle: controlAction === 'pause' ? pauseTitle : controlLabel,
      controlAction, controlDisabled, hint: h });
  const rows = [
    { name: 'paused offline', input: { paused: true, proxyState: 'offline', keyed: true }, want: chrome('paused', 'Paused', 'Resume routing', 'resume', true, hint) },
    { name: 'paused running', input: { paused: true, proxyState: 'running', keyed: false }, want: chrome('paused', 'Paused', 'Resume routing', 'resume', false, hint) },
    { name: 'live', input: { paused: false, proxyState: 'running', keyed: true }, want: chrome('live', 'Live', 'Pause routing', 'pause', false, null) },
    { name: 'running, no key', input: { paused: false, proxyState: 'running', keyed: false }, want: chrome('paused', 'Sign in to route', 'Pause routing', 'pause', false, null) },
    { name: 'offline', input: { paused: false, proxyState: 'offline', keyed: true }, want: chrome('offline', "Vorn's service is not running", 'Pause routing', 'pause', true, null) },
    { name: 'stopped', input: { paused: false, proxyState: 'stopped', keyed: true }, want: chrome('paused', 'Stopped', 'Pause routing', 'pause', false, null) },
    { name: 'restarting', input: { paused: false, proxyState: 'restarting', keyed: true }, want: chrome('paused', 'Stopped', 'Pause routing', 'pause', false, null) },
    { name: 'absent input', input: undefined, want: chrome('paused', 'Stopped', 'Pause routing', 'pause', false, null) },
    { name: 'null input', input: null, want: chrome('paused', 'Stopped', 'Pause routing', 'pause', false, null) },
  ];
  for (const row of rows) assert.deepEqual(derivePauseChrome(row.input), row.want, row.name);
});

test('tool presentation', () => {
  const rows = [
    { status: 'routed', label: 'Connected', toggle: 'on' },
    { status: 'ROUTED', label: 'Connected', toggle: 'on' },
    { status: { Routed: {} }, label: 'Connected', toggle: 'on' },
    { status: 'unconfigured', label: 'Ready to connect', toggle: 'off' },
    { status: 'disconnected', label: 'Ready to connect', toggle: 'off' },
    { status: 'drifted', label: 'Changed outside Vorn', toggle: null },
    { status: 'orphaned', label: 'Vorn leftover, tool gone', toggle: null },
    { status: 'exploded', label: 'Ready to connect', toggle: 'off' },
    { status: 42, label: 'Ready to connect', toggle: 'off' },
    { status: {}, label: 'Ready to connect', toggle: 'off' },
  ];
  for (const row of rows) {
    const got = mapStatus(row.status);
    assert.equal(got.label, row.label, JSON.stringify(row.status));
    assert.equal(got.toggle, row.toggle, JSON.stringify(row.status));
  }
  assert.deepEqual(mapStatus('orphaned'), { label: 'Vorn leftover, tool gone', tone: 'amber', shape: 'ring', toggle: null, actionVerb: 'Remove leftover', destructive: true });
  assert.equal(normalizeStatus({ Drifted: { since: 1 } }), 'drifted');
  assert.equal(normalizeStatus(null), 'unconfigured');

  const first = mapStatus('routed');
  first.label = 'changed';
  first.toggle = 'off';
  assert.equal(mapStatus('routed').label, 'Connected', 'answers are fresh copies');
  assert.equal(mapStatus('routed').toggle, 'on');

  const notInstalled = { label: 'Not installed', tone: 'none', shape: 'none', toggle: null, actionVerb: null, destructive: false };
  const toolRows = [
    { name: 'absent', wiring: undefined, want: notInstalled },
    { name: 'unconfigured, nothing detected', wiring: { id: 'x', status: 'unconfigured', descriptor: null, receipt: null }, want: notInstalled },
    { name: 'routed, nothing detected', wiring: { id: 'x', status: 'routed', descriptor: null, receipt: null }, want: notInstalled },
    { name: 'detected', wiring: { id: 'x', status: 'unconfigured', descriptor: { id: 'x' }, receipt: null }, want: mapStatus('unconfigured') },
    { name: 'wired only', wiring: { id: 'x', status: 'routed', descriptor: null, receipt: { tool: 'x' } }, want: mapStatus('routed') },
  ];
  for (const row of toolRows) assert.deepEqual(deriveToolState(row.wiring), row.want, row.name);
  const ni = deriveToolState(undefined);
  ni.label = 'x';
  assert.equal(deriveToolState(undefined).label, 'Not installed');
});

test('row switch plans and outcomes', () => {
  assert.deepEqual(planFlip('on'), { op: 'disconnect', pendingLabel: 'Disconnecting…', disabled: true });
  assert.deepEqual(planFlip('off'), { op: 'connect', pendingLabel: 'Connecting…', disabled: true });
  assert.deepEqual(planFlip(null), { op: 'connect', pendingLabel: 'Connecting…', disabled: true });
  const rows = [
    { name: 'connect ok', op: 'connect', result: { ok: true }, want: { kind: 'settled', toggle: 'on' } },
    { name: 'disconnect ok', op: 'disconnect', result: { ok: true }, want: { kind: 'settled', toggle: 'off' } },
    { name: 'drift', op: 'connect', result: { error: { code: 'drift', message: 'changed' } }, want: { kind: 'drift', revert: false } },
    { name: 'io error', op: 'connect', result: { error: { code: 'io', message: 'permission denied' } }, want: { kind: 'error', revert: true, message: 'permission denied' } },
    { name: 'no message', op: 'connect', result: { error: { code: 'io' } }, want: { kind: 'error', revert: true, message: 'Something went wrong. Try again.' } },
    { name: 'absent error', op: 'disconnect', result: {}, want: { kind: 'error', revert: true, message: 'Something went wrong. Try again.' } },
    { name: 'absent result', op: 'disconnect', result: undefined, want: { kind: 'error', revert: true, message: 'Something went wrong. Try again.' } },
    { name: 'plain-text refusal', op: 'connect', result: { error: 'command connect_tool not found' }, want: { kind: 'error', revert: true, message: 'command connect_tool not found' } },
  ];
  for (const row of rows) assert.deepEqual(resolveOutcome(row.op, row.result), row.want, row.name);
});

test('connectAll goes one by one and keeps each success', async () => {
  const run = async (ids, failing, abortAfter) => {
    const tried = [];
    const reports = [];
    let inFlight = 0;
    const result = await connectAll(ids, {
      connectOne: async (id) => {
        tried.push(id);
        inFlight += 1;
        assert.equal(inFlight, 1, 'one connect at a time');
        await new Promise((r) => setTimeout(r, 1));
        inFlight -= 1;
        if (failing[id] !== undefined) throw failing[id];
      },
      onProgress: (r) => reports.push(r),
      shouldAbort: () => abortAfter !== undefined && tried.length >= abortAfter,
    });
    return { result, tried, reports };
  };

  const second = await run(['a', 'b', 'c'], { b: { code: 'io', message: 'nope' } });
  assert.deepEqual(second.tried, ['a', 'b', 'c']);
  assert.deepEqual(second.result, { succeeded: ['a', 'c'], failed: [{ id: 'b', error: 'nope' }] });
  assert.deepEqual(second.reports, [
    { phase: 'start', id: 'a' }, { phase: 'ok', id: 'a' },
    { phase: 'start', id: 'b' }, { phase: 'error', id: 'b', error: 'nope' },
    { phase: 'start', id: 'c' }, { phase: 'ok', id: 'c' },
  ]);

  const aborted = await run(['a', 'b', 'c'], {}, 1);
  assert.deepEqual(aborted.tried, ['a']);
  assert.deepEqual(aborted.result, { succeeded: ['a'], failed: [] });

  const texts = await run(['a', 'b', 'c'], { a: 'plain text', b: { code: 'io', message: '' }, c: Object.create(null) });
  assert.deepEqual(texts.result.failed, [{ id: 'a', error: 'plain text' }, { id: 'b', error: 'io' }, { id: 'c', error: '' }],
    'a record without a message gives its code; a value that cannot be text still counts as failed');

  assert.deepEqual(await connectAll([], { connectOne: async () => {} }), { succeeded: [], failed: [] });
  assert.deepEqual(await connectAll(['a'], { connectOne: async () => {} }), { succeeded: ['a'], failed: [] }, 'defaults for the callbacks');
});

test('a path under a home folder reads with ~', () => {
  const rows = [
    { name: 'home', path: '/home/ann/.codex/config.toml', want: '~/.codex/config.toml' },
    { name: 'Users', path: '/Users/ann/x', want: '~/x' },
    { name: 'the home folder itself', path: '/home/ann', want: '~' },
    { name: 'its slash', path: '/home/ann/', want: '~/' },
    { name: 'a newline in a name', path: '/home/ann/a\nb', want: '~/a\nb' },
    { name: 'Windows unchanged', path: 'C:\\Users\\ann\\x', want: 'C:\\Users\\ann\\x' },
    { name: 'a look-alike unchanged', path: '/etc/homex/a', want: '/etc/homex/a' },
    { name: 'no user', path: '/home/', want: '/home/' },
    { name: 'empty', path: '', want: '' },
    { name: 'not text', path: null, want: '' },
  ];
  for (const row of rows) assert.equal(tilde(row.path), row.want, row.name);
});

test('error texts: the message alone, and the words for a failed action', () => {
  const rows = [
    { name: 'IpcError', e: { code: 'busy', message: 'store locked' }, message: 'store locked', user: 'store locked' },
    { name: 'empty message', e: { code: 'busy', message: '' }, message: 'busy', user: 'fallback' },
    { name: 'code only', e: { code: 'io' }, message: 'io', user: 'fallback' },
    { name: 'plain text', e: 'command x not found', message: 'command x not found', user: 'command x not found' },
    { name: 'empty text', e: '', message: '', user: 'fallback' },
    { name: 'Error', e: new Error('boom'), message: 'boom', user: 'boom' },
    { name: 'absent', e: undefined, message: '', user: 'fallback' },
    { name: 'cannot be text', e: Object.create(null), message: '', user: 'fallback' },
  ];
  for (const row of rows) {
    assert.equal(errMessage(row.e), row.message, row.name);
    assert.equal(userMessage(row.e, 'fallback'), row.user, row.name);
  }
});

// A read that failed because the desktop could not reach Vorn's service says
// so in the user's words; any other failure keeps its message.
test('error texts: why a read failed', () => {
  const away = (tail) => ({ code: 'internal', message: `error sending request for url (http://127.0.0.1:7878/api/logs)${tail}` });
  const rows = [
    { name: 'refused', e: away(': connection refused'), text: "Vorn's service is not running" },
    { name: 'no reason given', e: away(''), text: "Vorn's service is not running" },
    { name: 'slow', e: away(': operation timed out after 10000 ms'), text: "Vorn's service did not answer in time" },
    { name: 'the bare description', e: { code: 'internal', message: 'error sending request' }, text: 'error sending request' },
    { name: 'a refusal of the service', e: { code: 'busy', message: 'store locked' }, text: 'store locked' },
    { name: 'code only', e: { code: 'io' }, text: 'io' },
    { name: 'absent', e: undefined, text: '' },
  ];
  for (const row of rows) assert.equal(readFailure(row.e), row.text, row.name);
});

test('tool order', () => {
  const sorted = (ids) => [...ids].sort(compareToolIds);
  assert.equal(PRIORITY.length, 13);
  assert.equal(toolRank('claude-code'), 0);
  assert.equal(toolRank('goose'), 12);
  assert.equal(toolRank('aardvark-tool'), 13);
  assert.deepEqual(sorted(['cursor', 'claude-code', 'gemini', 'codex']), ['claude-code', 'codex', 'cursor', 'gemini']);
  assert.deepEqual(sorted(['zed', 'aardvark-tool', 'claude-code', 'zzz-tool']), ['claude-code', 'zed', 'aardvark-tool', 'zzz-tool']);
  assert.ok(compareToolIds('b-tool', 'a-tool') > 0);
  assert.ok(compareToolIds('a-tool', 'b-tool') < 0);
  assert.equal(compareToolIds('codex', 'codex'), 0);
  assert.equal(compareToolIds('x-tool', 'x-tool'), 0);
  const already = ['claude-code', 'codex', 'goose', 'alpha', 'beta'];
  assert.deepEqual(sorted(already), already);
  for (const odd of [undefined, null, 7, {}, Object.create(null)]) {
    assert.equal(typeof compareToolIds(odd, 'codex'), 'number');
    assert.equal(typeof compareToolIds('zzz', odd), 'number');
  }
});

test('tool icons', () => {
  const rows = [
    ['codex', '../assets/tool-icons/codex.svg'],
    ['plandex', '../assets/tool-icons/default.svg'],
    ['aider', '../assets/tool-icons/default.svg'],
    [{ value: 'cursor' }, '../assets/tool-icons/cursor.svg'],
    [{ 0: 'cursor' }, '../assets/tool-icons/cursor.svg'],
    [undefined, '../assets/tool-icons/default.svg'],
    ['', '../assets/tool-icons/default.svg'],
    [7, '../assets/tool-icons/default.svg'],
    [{}, '../assets/tool-icons/default.svg'],
    [Object.create(null), '../assets/tool-icons/default.svg'],
  ];
  for (const [id, want] of rows) assert.equal(iconFor(id), want, String(JSON.stringify(id)));
  assert.equal(ICONS.length, 17);
  for (const name of [...ICONS, 'default']) {
    const file = path.join(UI_ROOT, 'assets/tool-icons', `${name}.svg`);
    assert.ok(fs.existsSync(file), `${name}.svg exists`);
    assert.equal(iconFor(name), `../assets/tool-icons/${name}.svg`);
  }
});

test('update banner', () => {
  const hidden = { visible: false, label: '', version: null };
  const rows = [
    { name: 'null', input: null, want: hidden },
    { name: 'not an object', input: 'v1', want: hidden },
    { name: 'notes without version', input: { notes: 'x', current: '0.3.5' }, want: hidden },
    { name: 'empty version', input: { version: '' }, want: hidden },
    { name: 'text', input: { version: '0.3.0', notes: null, current: '0.2.9' }, want: { visible: true, label: 'Update available (v0.3.0)', version: '0.3.0' } },
    { name: 'number', input: { version: 3 }, want: { visible: true, label: 'Update available (v3)', version: '3' } },
  ];
  for (const row of rows) assert.deepEqual(deriveUpdateBanner(row.input), row.want, row.name);
  assert.equal(UP_TO_DATE_MESSAGE, 'You are up to date.');
});

test('hero headline', () => {
  const menu = {
    status: { proxy_state: 'running', api_key_configured: true },
    tools: [
      { id: 'codex', status: 'routed', descriptor: { id: 'codex' }, receipt: { tool: 'codex' } },
      { id: 'cursor', status: 'unconfigured', descriptor: { id: 'cursor' }, receipt: null },
      { id: 'ghost', status: 'routed', descriptor: null, receipt: null },
    ],
  };
  assert.deepEqual(deriveHero(menu), { count: 1, label: 'tool connected', sub: 'Routing through Vorn Router', running: true });
  assert.deepEqual(deriveHero(undefined), { count: 0, label: 'tools connected', sub: 'Routing paused', running: false });
  assert.deepEqual(deriveHero({ status: { proxy_state: 'stopped' }, tools: 'x' }), { count: 0, label: 'tools connected', sub: 'Routing paused', running: false });
});

test('no rule answers text with an em dash', async () => {
  const texts = [];
  const collect = (v) => {
    if (typeof v === 'string') texts.push(v);
    else if (v && typeof v === 'object') Object.values(v).forEach(collect);
  };
  const menus = [undefined, { status: { api_key_configured: true, proxy_state: 'running' }, account_email: null, tools: [] }];
  menus.forEach((m) => { collect(deriveAccount(m)); collect(deriveHero(m)); });
  for (const paused of [true, false]) {
    for (const proxyState of ['running', 'stopped', 'restarting', 'offline']) {
      for (const keyed of [true, false]) collect(derivePauseChrome({ paused, proxyState, keyed }));
    }
  }
  ['routed', 'unconfigured', 'disconnected', 'drifted', 'orphaned', 'not_installed'].forEach((s) => collect(mapStatus(s)));
  collect(deriveToolState(undefined));
  ['on', 'off', null].forEach((t) => collect(planFlip(t)));
  collect(resolveOutcome('connect', {}));
  collect(deriveUpdateBanner({ version: '1' }));
  collect(UP_TO_DATE_MESSAGE);
  collect(accountClickTarget(true));
  assert.ok(texts.length > 40);
  for (const t of texts) assert.ok(!t.includes('\u2014'), t);
});
