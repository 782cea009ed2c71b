// The common styles, the pages' window chrome and embed.js in Chromium, over the real bridge.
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

// Every window has the system's frame, which names it and holds its
// buttons: no page draws window buttons or a title bar of its own (a top
// bar keeps only the page's own controls), and each titles itself as its
// view, which the window takes as its title.
test('no page draws window buttons or a title bar, and each is titled as its view', async () => {
  const rows = [
    { path: 'wizard/index.html', title: 'Set-up \u2014 Vorn Router' },
    { path: 'logs/index.html', title: 'Logs \u2014 Vorn Router' },
    { path: 'diagnostics/index.html', title: 'Diagnostics \u2014 Vorn Router' },
    { path: 'inspector/index.html', title: 'Routing Inspector \u2014 Vorn Router' },
    { path: 'drift/index.html?tool=codex', title: 'Settings edited \u2014 Vorn Router' },
    { path: 'shell/index.html?view=settings', title: 'Settings \u2014 Vorn Router' },
    { path: 'shell/index.html?view=activity', title: 'Activity \u2014 Vorn Router' },
  ];
  for (const row of rows) {
    const p = await ui.open(row.path, { audit: false });
    await p.settle();
    await p.page.waitForFunction((title) => document.title === title, row.title, { timeout: 60_000 })
      .catch(() => {});
    const seen = await p.page.evaluate(() => ({
      drawn: document.querySelectorAll('.lights, .light, .titlebar').length,
      windowButtons: [...document.querySelectorAll('button, [role="button"]')]
        .map((e) => e.getAttribute('aria-label') ?? e.textContent.trim())
        .filter((name) => /\bwindow\b/i.test(name) || /^(minimi[sz]e|maximi[sz]e|zoom)$/i.test(name)),
      closeInAHeader: document.querySelectorAll('header button[aria-label="Close"]').length,
      title: document.title,
    }));
    assert.deepEqual(seen, { drawn: 0, windowButtons: [], closeInAHeader: 0, title: row.title }, row.path);
    await p.close();
  }
});

// What the wizard's Escape uses: the bridge's close of the page's own window.
test('a page closes its own window through the bridge; a refusal is final; without a bridge it closes itself', async () => {
  const p = await ui.open(PAGE);
  assert.deepEqual(await opsAfter(p, () => p.page.click('#close-page')), ['close']);
  assert.deepEqual(await opsAfter(p, () => p.page.click('#after-bar')), [], 'another button closes nothing');
  p.assertClean();
  await p.close();

  const refused = await ui.open(PAGE);
  refused.bridge.refuse('close', 'operation close not allowed in window drift-codex');
  await refused.page.evaluate(() => { window.close = () => { window.__selfClosed = true; }; });
  assert.deepEqual(await opsAfter(refused, () => refused.page.click('#close-page')), ['close']);
  assert.equal(await refused.page.evaluate(() => window.__selfClosed ?? false), false, 'no fallback after a refusal');
  assert.ok(refused.consoleErrors.some((t) => t.includes('operation close not allowed')), 'the refusal is logged');
  await refused.close();

  const bare = await ui.open(PAGE, { bridge: false });
  await bare.page.evaluate(() => { window.close = () => { window.__selfClosed = true; }; });
  await bare.page.click('#close-page');
  assert.equal(await bare.page.evaluate(() => window.__selfClosed ?? false), true);
  bare.assertClean();
  await bare.close();
});

test('embedding hides the page bar: ?embedded=1 and a frame', async () => {
  const visible = (p) => p.page.$eval('.page-bar', (e) => getComputedStyle(e).display !== 'none');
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
  await frame.waitForSelector('.page-bar', { state: 'attached' });
  assert.equal(await frame.$eval('.page-bar', (e) => getComputedStyle(e).display), 'none');
  assert.equal(await frame.evaluate(() => window.__vornEmbedded), true);
  host.assertClean();
  await host.close();
});

test('a page without a bar loads window-chrome.js without effect; a drag marker works on its own', async () => {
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
