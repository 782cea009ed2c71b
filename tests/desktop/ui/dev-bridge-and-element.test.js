// The development bridge has the real bridge's surface; the element builder
// puts text into the DOM as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const surface = (page) => page.evaluate(() => {
  const b = window.__vornBridge;
  const shape = (o) => Object.keys(o).sort().map((k) => `${k}:${typeof o[k]}`);
  return { bridge: shape(b), window: shape(b.window), app: shape(b.app), frozen: Object.isFrozen(b) };
});

test('the development bridge has the real surface and canned answers', async () => {
  const real = await ui.open('__fixtures/bridge.html');
  const mock = await ui.open('__fixtures/mock.html', { bridge: false });
  assert.deepEqual(await surface(mock.page), await surface(real.page));
  await real.close();

  const got = await mock.page.evaluate(async () => {
    const b = window.__vornBridge;
    const heard = [];
    await b.listen('vorn://tool-wired', (e) => heard.push(e));
    const menu = await b.invoke('get_menu');
    const receipt = await b.invoke('connect_tool', { id: 'codex' });
    await new Promise((r) => setTimeout(r, 10));
    const errors = [];
    for (const [cmd, args] of [['no_such_command', {}], ['connect_tool', { id: 'nope' }]]) {
      try { await b.invoke(cmd, args); } catch (e) { errors.push(e); }
    }
    return {
      menuKeys: Object.keys(menu.status).includes('proxy_state') && Array.isArray(menu.tools),
      receiptTool: receipt.tool,
      heard,
      errors,
      version: await b.app.getVersion(),
      tiers: (await b.invoke('list_tiers')).map((t) => t.id),
    };
  });
  assert.deepEqual(got, {
    menuKeys: true,
    receiptTool: 'codex',
    heard: [{ event: 'vorn://tool-wired', payload: 'codex' }],
    errors: ['command no_such_command not found', { code: 'tool_not_found', message: 'unknown tool nope' }],
    version: '0.3.5',
    tiers: ['vorn-auto', 'vorn-fast', 'vorn-standard', 'vorn-reasoning'],
  });
  await mock.close();
});

test('the development bridge stands aside when a bridge exists', async () => {
  const p = await ui.open('__fixtures/mock.html');
  await p.page.evaluate(() => window.__vornBridge.invoke('get_menu').catch(() => {}));
  await p.settle();
  assert.equal(p.bridge.calls('get_menu').length, 1, 'the real bridge answered');
  await p.close();
});

test('el() builds elements with text as text', async () => {
  const p = await ui.open('__fixtures/bridge.html');
  const got = await p.page.evaluate(async () => {
    const { el, svg } = await import('/shared/element.js');
    let clicks = 0;
    const node = el('div', { class: 'card', 'data-id': 'a"b', hidden: false, open: true, title: null, on: { click: () => { clicks += 1; } } },
      '<img src=x onerror=alert(1)>', 42, null, false, [el('b', {}, 'bold'), ['nested']], undefined);
    node.click();
    const icon = svg('svg', { viewBox: '0 0 24 24', class: 'lucide' }, svg('path', { d: 'M0 0L24 24' }));
    return {
      html: node.outerHTML,
      childImgs: node.querySelectorAll('img').length,
      clicks,
      svgNs: icon.namespaceURI,
      pathNs: icon.firstChild.namespaceURI,
    };
  });
  assert.deepEqual(got, {
    html: '<div class="card" data-id="a&quot;b" open="">&lt;img src=x onerror=alert(1)&gt;42<b>bold</b>nested</div>',
    childImgs: 0,
    clicks: 1,
    svgNs: 'http://www.w3.org/2000/svg',
    pathNs: 'http://www.w3.org/2000/svg',
  });
  await p.close();
});
