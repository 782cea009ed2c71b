// The real page-side bridge over a scripted message handler.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const PAGE = '__fixtures/bridge.html';

test('invoke resolves with the value and rejects with the error as sent', async () => {
  const p = await ui.open(PAGE, {
    answers: {
      get_menu: { value: { tools: [] } },
      popover_hide: { value: null },
      connect_tool: { error: { code: 'io', message: 'permission denied' } },
      open_url: { reject: 'url: missing string argument' },
    },
  });
  const rows = [
    { name: 'value', cmd: 'get_menu', want: { ok: { tools: [] } } },
    { name: 'null value', cmd: 'popover_hide', want: { ok: null } },
    { name: 'IpcError', cmd: 'connect_tool', want: { err: { code: 'io', message: 'permission denied' } } },
    { name: 'plain-text refusal', cmd: 'open_url', want: { err: 'url: missing string argument' } },
    { name: 'unknown command', cmd: 'no_such', want: { err: 'command no_such not found' } },
  ];
  for (const row of rows) {
    const got = await p.page.evaluate(async (cmd) => {
      try { return { ok: await window.__vornBridge.invoke(cmd) }; } catch (e) { return { err: e }; }
    }, row.cmd);
    assert.deepEqual(got, row.want, row.name);
  }
  assert.deepEqual(p.bridge.calls('get_menu').map((c) => c.args), [{}], 'args default to {}');
  await p.page.evaluate(() => window.__vornBridge.invoke('get_menu', { id: 'a&b', n: [1, 'x'] }));
  assert.deepEqual(p.bridge.calls('get_menu')[1].args, { id: 'a&b', n: [1, 'x'] });
  p.assertClean();
  await p.close();
});

test('a held command answers when released', async () => {
  const p = await ui.open(PAGE);
  const gate = p.bridge.hold('list_tools');
  await p.page.evaluate(() => { window.result = window.__vornBridge.invoke('list_tools').then((v) => ['ok', v], (e) => ['err', e]); });
  await p.page.waitForFunction(() => true);
  while (gate.waiting() === 0) await new Promise((r) => setTimeout(r, 10));
  gate.release({ value: ['codex'] });
  assert.deepEqual(await p.page.evaluate(() => window.result), ['ok', ['codex']]);
  await p.close();
});

test('the global is frozen and cannot be replaced', async () => {
  const p = await ui.open(PAGE);
  const got = await p.page.evaluate(() => {
    const b = window.__vornBridge;
    window.__vornBridge = null;
    let threw = false;
    try { 'use strict'; Object.defineProperty(window, '__vornBridge', { value: 1 }); } catch { threw = true; }
    try { b.invoke = null; } catch { /* frozen */ }
    return {
      same: window.__vornBridge === b,
      threw,
      frozen: Object.isFrozen(b) && Object.isFrozen(b.window) && Object.isFrozen(b.app),
      invokeKept: typeof b.invoke === 'function',
    };
  });
  assert.deepEqual(got, { same: true, threw: true, frozen: true, invokeKept: true });
  await p.close();
});

test('listen delivers {event, payload}; unlisten is idempotent and tells the desktop once', async () => {
  const p = await ui.open(PAGE);
  await p.page.evaluate(async () => {
    window.got = [];
    window.unA = await window.__vornBridge.listen('vorn://tool-wired', (e) => window.got.push(['a', e]));
    window.unB = await window.__vornBridge.listen('vorn://tool-wired', (e) => window.got.push(['b', e]));
  });
  assert.equal(p.bridge.ops('listen').length, 1, 'one listen op per event');
  assert.ok(p.bridge.listening('vorn://tool-wired'));
  assert.equal(await p.bridge.emit('vorn://tool-wired', 'codex'), true);
  assert.equal(await p.bridge.emit('vorn://other', 1), false, 'not delivered to a page that does not listen');
  await p.page.evaluate(() => { window.unA(); window.unA(); });
  await p.bridge.emit('vorn://tool-wired', 'cursor');
  assert.ok(p.bridge.listening('vorn://tool-wired'), 'still one handler left');
  await p.page.evaluate(() => { window.unB(); window.unB(); });
  await p.settle();
  assert.equal(await p.bridge.emit('vorn://tool-wired', 'gemini'), false);
  await p.page.evaluate(() => window.__vornBridge._dispatch({ event: 'vorn://tool-wired', payload: 'late' }));
  assert.equal(p.bridge.ops('unlisten').length, 1);
  assert.equal(p.bridge.listening('vorn://tool-wired'), false);
  assert.deepEqual(await p.page.evaluate(() => window.got), [
    ['a', { event: 'vorn://tool-wired', payload: 'codex' }],
    ['b', { event: 'vorn://tool-wired', payload: 'codex' }],
    ['b', { event: 'vorn://tool-wired', payload: 'cursor' }],
  ]);
  p.assertClean();
  await p.close();
});

test('a handler that throws does not stop the others', async () => {
  const p = await ui.open(PAGE);
  await p.page.evaluate(async () => {
    window.got = [];
    await window.__vornBridge.listen('e', () => { throw new Error('boom'); });
    await window.__vornBridge.listen('e', (ev) => window.got.push(ev.payload));
  });
  await p.bridge.emit('e', { n: 1 });
  assert.deepEqual(await p.page.evaluate(() => window.got), [{ n: 1 }]);
  await p.close();
});

test('a refused listen rejects every handler waiting on it; a later listen asks again', async () => {
  const p = await ui.open(PAGE);
  p.bridge.refuse('listen', 'operation listen not allowed');
  const got = await p.page.evaluate(async () => {
    const b = window.__vornBridge;
    const outcome = (promise) => promise.then(() => 'resolved', (e) => e);
    return Promise.all([outcome(b.listen('e', () => {})), outcome(b.listen('e', () => {}))]);
  });
  assert.deepEqual(got, ['operation listen not allowed', 'operation listen not allowed']);
  assert.equal(p.bridge.ops('listen').length, 1);
  p.bridge.refuse('listen', undefined);
  await p.page.evaluate(async () => {
    window.got = [];
    await window.__vornBridge.listen('e', (ev) => window.got.push(ev.payload));
  });
  assert.equal(p.bridge.ops('listen').length, 2);
  await p.bridge.emit('e', 'after');
  assert.deepEqual(await p.page.evaluate(() => window.got), ['after']);
  await p.close();
});

test('window operations, version and the drag region', async () => {
  const p = await ui.open(PAGE);
  const version = await p.page.evaluate(async () => {
    const b = window.__vornBridge;
    await b.window.close();
    await b.window.minimize();
    await b.window.toggleMaximize();
    return b.app.getVersion();
  });
  assert.equal(version, '0.3.5');
  assert.deepEqual(p.bridge.ops().map((o) => o.op), ['close', 'minimize', 'toggle_maximize', 'get_version']);

  const rows = [
    { name: 'press on the marked bar drags', act: () => p.page.click('#bar', { position: { x: 300, y: 5 } }), want: ['start_dragging'] },
    { name: 'press on a child without the marker does not', act: () => p.page.click('#child'), want: [] },
    { name: 'secondary press does not', act: () => p.page.click('#bar', { position: { x: 300, y: 5 }, button: 'right' }), want: [] },
    { name: 'double click drags, then toggles maximise', act: () => p.page.dblclick('#bar', { position: { x: 300, y: 5 } }), want: ['start_dragging', 'toggle_maximize'] },
  ];
  for (const row of rows) {
    const before = p.bridge.ops().length;
    await row.act();
    await p.settle();
    assert.deepEqual(p.bridge.ops().slice(before).map((o) => o.op), row.want, row.name);
  }
  p.assertClean();
  await p.close();
});

test('a refused window operation rejects with the refusal text', async () => {
  const p = await ui.open(PAGE);
  p.bridge.refuse('close', 'operation close not allowed in window drift-codex');
  const got = await p.page.evaluate(() => window.__vornBridge.window.close().then(() => 'closed', (e) => e));
  assert.equal(got, 'operation close not allowed in window drift-codex');
  await p.close();
});

test('without a bridge the page has no __vornBridge', async () => {
  const p = await ui.open(PAGE, { bridge: false });
  assert.equal(await p.page.evaluate(() => typeof window.__vornBridge), 'undefined');
  await p.close();
});
