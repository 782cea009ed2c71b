// The common styles, window-chrome.js and embed.js in Chromium, over the real bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const PAGE = '__fixtures/chrome.html';
const opsAfter = async (p, act) => {
  const before = p.bridge.ops().length;
  await act();
  await p.settle();
  return p.bridge.ops().slice(before).map((o) => o.op);
};

test('the dots act by mouse and never drag; the bar and its title drag', async () => {
  const p = await ui.open(PAGE);
  await p.shot('window-chrome');
  const rows = [
    { name: 'red dot', act: () => p.page.click('.light.r'), want: ['close'] },
    { name: 'yellow dot', act: () => p.page.click('.light.y'), want: ['minimize'] },
    { name: 'green dot', act: () => p.page.click('.light.g'), want: ['toggle_maximize'] },
    { name: 'double click on a dot', act: () => p.page.dblclick('.light.g'), want: ['toggle_maximize', 'toggle_maximize'] },
    { name: 'bar background', act: () => p.page.click('.titlebar', { position: { x: 200, y: 2 } }), want: ['start_dragging'] },
    { name: 'title', act: () => p.page.click('.titlebar .title'), want: ['start_dragging'] },
    { name: 'step counter', act: () => p.page.click('.step-counter'), want: ['start_dragging'] },
    { name: 'double click on the bar', act: () => p.page.dblclick('.titlebar .title'), want: ['start_dragging', 'toggle_maximize'] },
    { name: 'a button below the bar', act: () => p.page.click('#after-dots'), want: [] },
  ];
  for (const row of rows) assert.deepEqual(await opsAfter(p, row.act), row.want, row.name);
  p.assertClean();
  await p.close();
});

test('the dots are buttons for the keyboard', async () => {
  const p = await ui.open(PAGE);
  const dots = await p.page.$$eval('.light', (els) => els.map((e) => ({
    role: e.getAttribute('role'),
    tabindex: e.getAttribute('tabindex'),
    label: e.getAttribute('aria-label'),
    hidden: e.closest('[aria-hidden]') !== null,
    interactive: e.classList.contains('light--interactive'),
  })));
  assert.deepEqual(dots, ['Close window', 'Minimize window', 'Zoom window'].map((label) => (
    { role: 'button', tabindex: '0', label, hidden: false, interactive: true })));

  const focused = () => p.page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(), 'Close window');
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(), 'Minimize window');
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(), 'Zoom window');

  const rows = [
    { name: 'Enter on zoom', dot: '.light.g', key: 'Enter', want: ['toggle_maximize'] },
    { name: 'space on minimise', dot: '.light.y', key: ' ', want: ['minimize'] },
    { name: 'Enter on close', dot: '.light.r', key: 'Enter', want: ['close'] },
    { name: 'another key does nothing', dot: '.light.r', key: 'a', want: [] },
  ];
  for (const row of rows) {
    await p.page.focus(row.dot);
    assert.deepEqual(await opsAfter(p, () => p.page.keyboard.press(row.key)), row.want, row.name);
  }
  const scrolled = await p.page.evaluate(() => window.scrollY);
  assert.equal(scrolled, 0, 'space did not scroll the page');
  p.assertClean();
  await p.close();
});

test('a refused close is final; without a bridge the red dot closes the page itself', async () => {
  const refused = await ui.open(PAGE);
  refused.bridge.refuse('close', 'operation close not allowed in window drift-codex');
  await refused.page.evaluate(() => { window.close = () => { window.__selfClosed = true; }; });
  assert.deepEqual(await opsAfter(refused, () => refused.page.click('.light.r')), ['close']);
  assert.equal(await refused.page.evaluate(() => window.__selfClosed ?? false), false, 'no fallback after a refusal');
  assert.ok(refused.consoleErrors.some((t) => t.includes('operation close not allowed')), 'the refusal is logged');
  await refused.close();

  const bare = await ui.open(PAGE, { bridge: false });
  await bare.page.evaluate(() => { window.close = () => { window.__selfClosed = true; }; });
  await bare.page.click('.light.y');
  await bare.page.click('.light.g');
  await bare.page.click('.light.r');
  assert.equal(await bare.page.evaluate(() => window.__selfClosed ?? false), true);
  bare.assertClean();
  await bare.close();
});

test('embedding hides the title bar: ?embedded=1 and a frame', async () => {
  const visible = (p) => p.page.$eval('.titlebar', (e) => getComputedStyle(e).display !== 'none');
  const plain = await ui.open(PAGE);
  assert.equal(await visible(plain), true);
  assert.equal(await plain.page.evaluate(() => [window.__vornEmbedded, document.documentElement.classList.contains('embedded')].join()), ',false');
  await plain.close();

  const flagged = await ui.open(`${PAGE}?embedded=1`);
  assert.equal(await visible(flagged), false, 'a page rule with !important cannot bring the bar back');
  assert.equal(await flagged.page.evaluate(() => window.__vornEmbedded), true);
  await flagged.shot('window-chrome-embedded');
  flagged.assertClean();
  await flagged.close();

  const other = await ui.open(`${PAGE}?embedded=0`);
  assert.equal(await visible(other), true);
  await other.close();

  const host = await ui.open('__fixtures/framed.html');
  const frame = await (await host.page.waitForSelector('#inner')).contentFrame();
  await frame.waitForSelector('.titlebar', { state: 'attached' });
  assert.equal(await frame.$eval('.titlebar', (e) => getComputedStyle(e).display), 'none');
  assert.equal(await frame.evaluate(() => window.__vornEmbedded), true);
  host.assertClean();
  await host.close();
});

test('a page without a title bar loads window-chrome.js without effect', async () => {
  const p = await ui.open('__fixtures/no-titlebar.html');
  assert.deepEqual(await opsAfter(p, () => p.page.click('#text')), ['start_dragging'], 'its own marker still works');
  assert.equal(await p.page.$eval('#text', (e) => e.getAttribute('role')), null);
  p.assertClean();
  await p.close();
});

test('.kbd reads Ctrl+ here and the command sign on a page marked macos', async () => {
  const p = await ui.open(PAGE);
  const hint = () => p.page.$eval('#kbd', (e) => getComputedStyle(e, '::before').content + e.textContent);
  assert.equal(await hint(), '"Ctrl+"Q');
  await p.page.evaluate(() => document.documentElement.setAttribute('data-os', 'macos'));
  assert.equal(await hint(), '"⌘"Q');
  await p.close();
});

test('the policy header is served and enforced', async () => {
  // It adds a picture no one may see: no state of the page.
  const p = await ui.open(PAGE, { audit: false });
  await p.page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.body.append(s);
    const img = document.createElement('img');
    img.src = 'https://remote.example.com/pixel.png';
    document.body.append(img);
  });
  await p.page.waitForFunction(() => true);
  for (let i = 0; i < 50 && p.problems.length < 2; i++) await p.page.waitForTimeout(20);
  assert.equal(await p.page.evaluate(() => window.__inlineRan ?? false), false, 'inline script blocked');
  const details = p.problems.map((x) => `${x.kind} ${x.detail}`);
  assert.ok(details.some((d) => /^csp script-src/.test(d)), details.join('\n'));
  assert.ok(details.some((d) => /^csp img-src blocked https:\/\/remote\.example\.com/.test(d)), details.join('\n'));
  assert.ok(!details.some((d) => d.startsWith('request')), 'the policy stopped the image before any request');
  await p.close({ problems: 'expected' });
});
