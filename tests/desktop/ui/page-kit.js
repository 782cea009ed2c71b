// Helpers shared by the page tests: waiting on page state in real time (the
// page's own clock may be paused), a paused fake clock, and stand-in views.
import assert from 'node:assert/strict';
import * as W from './fixtures/wire.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait for page state may take on a busy machine before it fails.
export const WAIT_LIMIT = 60_000;

// Polls fn in the page until it answers a truthy value; returns that value.
export async function until(p, fn, arg, { timeout = WAIT_LIMIT, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const got = await p.page.evaluate(fn, arg);
    if (got) return got;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(15);
  }
}

export const text = (p, selector) => p.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
export const isHidden = (p, selector) => p.page.evaluate((s) => {
  const e = document.querySelector(s);
  return !e || e.hidden || e.closest('[hidden]') !== null || getComputedStyle(e).display === 'none';
}, selector);

// A page showing one view in its own window has the view in place and its
// mount begun: the page's boot module has finished.
export async function viewShown(p) {
  await p.page.evaluate(() => import(new URL('boot.js', location.href).href));
}

// The wizard's scan has its answer, so its 1.2 s wait is on the page clock:
// a sheet's markup can be in place before its module has mounted.
export async function scanAnswered(p) {
  await callsReach(p, 'detect_tools', 1);
  await p.settle();
}

// A fake clock that moves only when the test advances it, paused at `at`.
// Installed clocks run until paused, and pausing cannot go back: the hour
// before `at` leaves room for a busy machine between the two calls. Call it
// before navigation, when no page timer exists to fire while it jumps.
export async function pausedClock(page, at = new Date('2025-03-04T05:00:01Z')) {
  await page.clock.install({ time: at.getTime() - 3_600_000 });
  await page.clock.pauseAt(at);
}

// Lets bridge answers and promise chains land; the harness's own settle
// needs a running page clock.
export async function settle(p) {
  for (let i = 0; i < 3; i++) {
    await sleep(20);
    await p.page.evaluate(() => Promise.resolve());
  }
}

// Advances the page's clock and lets what it started land.
// Makes the page's document report itself hidden or shown, as WebKit does
// for a window hidden or minimised, and says so with visibilitychange.
export async function setDocumentHidden(p, hidden) {
  await p.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

export async function advance(p, ms) {
  await p.page.clock.runFor(ms);
  await settle(p);
}

// Serves a stand-in fragment and module for a view folder; its mounts and
// unmounts are recorded in window.__viewLog. `fragmentGate` (a function
// answering a promise) holds each fragment request until it settles;
// `pendingMount` makes mount answer a promise that never settles, as a view
// whose data does not come.
export async function stubView(page, folder, { fragmentStatus = () => 200, fragmentGate, pendingMount = false } = {}) {
  let fragmentRequests = 0;
  await page.route(`**/${folder}/view.html`, async (route) => {
    fragmentRequests += 1;
    await fragmentGate?.();
    const status = fragmentStatus(fragmentRequests);
    return route.fulfill(status === 200
      ? { status, contentType: 'text/html', body: `<div class="view-root" data-stub="${folder}"><p>${folder}</p></div>` }
      : { status, body: '' });
  });
  await page.route(`**/${folder}/main.js`, (route) => route.fulfill({
    status: 200,
    contentType: 'text/javascript',
    body: `export function mount(root) { (window.__viewLog ??= []).push('mount ${folder}:' + (root?.dataset?.stub ?? '?'));${pendingMount ? ' return new Promise(() => {});' : ''} }
export function unmount() { (window.__viewLog ??= []).push('unmount ${folder}'); }`,
  }));
}

export const viewLog = (p) => p.page.evaluate(() => window.__viewLog ?? []);

// Runs the paused clock in small steps until the shell's veil has gone (it
// leaves on the animation frame after a view mounted).
// A busy machine may mount the view long after it was placed.
export async function veilGone(p, { timeout = WAIT_LIMIT } = {}) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (!(await p.page.evaluate(() => document.getElementById('view-fade')?.classList.contains('show')))) return;
    await p.page.clock.runFor(20);
    await sleep(20);
  }
  assert.fail('the veil stayed up');
}

// Bridge calls reach the stand-in a moment after the page makes them: waits
// until at least n calls of cmd (or window operations of op) were recorded.
export async function callsReach(p, cmd, n, { timeout = WAIT_LIMIT } = {}) {
  const end = Date.now() + timeout;
  while (p.bridge.calls(cmd).length < n && Date.now() < end) await sleep(15);
  return p.bridge.calls(cmd);
}

export async function opsReach(p, op, n, { timeout = WAIT_LIMIT } = {}) {
  const end = Date.now() + timeout;
  while (p.bridge.ops(op).length < n && Date.now() < end) await sleep(15);
  return p.bridge.ops(op);
}

// The rendered pixels of the element's box, as [r, g, b] triples: a
// screenshot of the box, decoded by the page's own canvas.
export async function boxPixels(p, selector) {
  const box = await p.page.locator(selector).first().boundingBox();
  assert.ok(box, `no box for ${selector}`);
  return screenshotPixels(p, await p.page.screenshot({ clip: box }));
}

// How many colours the page's viewport shows: 1 while it draws nothing but
// its background.
export async function viewportColours(p) {
  return screenshotPixels(p, await p.page.screenshot(), { count: true });
}

// A screenshot's pixels decoded by the page's canvas: [r, g, b] triples,
// or with `count` only how many colours they hold.
function screenshotPixels(p, png, { count = false } = {}) {
  return p.page.evaluate(async ({ b64, count }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
    const out = [];
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) {
      if (count) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      else out.push([data[i], data[i + 1], data[i + 2]]);
    }
    return count ? seen.size : out;
  }, { b64: png.toString('base64'), count });
}

// WCAG relative luminance of an sRGB colour and the contrast of two.
export function luminance([r, g, b]) {
  const lin = (c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// What has the focus, as a short text a failed assertion can show.
export const focusName = (p) => p.page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  const id = a.closest('[data-id]')?.dataset.id;
  return [a.id && `#${a.id}`, a.dataset.control, a.dataset.action, id && `tool ${id}`, a.getAttribute('role')]
    .filter(Boolean).join(' ') || a.tagName.toLowerCase();
});

// What has the focus as a screen reader names it: its role (the explicit
// one, else the tag) and its name (aria-labelledby, aria-label, else its
// text but for what is hidden from assistive technology); "body" when
// nothing has it.
export const focused = (p) => p.page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body || !a.isConnected) return 'body';
  const text = (node) => {
    const copy = node.cloneNode(true);
    for (const hidden of copy.querySelectorAll('[aria-hidden="true"]')) hidden.remove();
    return copy.textContent;
  };
  const by = a.getAttribute('aria-labelledby');
  const name = by ? by.split(/\s+/).map((id) => text(document.getElementById(id))).join(' ')
    : a.getAttribute('aria-label') ?? text(a);
  return `${a.getAttribute('role') ?? a.tagName.toLowerCase()} ${name.replace(/\s+/g, ' ').trim()}`;
});

// Presses Tab until the focus is on `selector`; fails after `limit` presses.
export async function tabTo(p, selector, limit = 30) {
  for (let i = 0; i < limit; i++) {
    if (await p.page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
    await p.page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${selector}; the focus is on ${await focusName(p)}`);
}

// The shell on its tools view, with the other views stood in for and the
// clock paused: its list drawn and its veil gone.
export async function openToolsShell(ui, { menu = W.menu(), list = [], answers = {} } = {}) {
  const p = await ui.open('shell/index.html', {
    answers: { get_menu: { value: menu }, check_for_update: { value: null }, list_tools: { value: list }, ...answers },
    setup: async (page) => {
      await pausedClock(page);
      for (const folder of ['inspector', 'logs', 'diagnostics', 'settings']) await stubView(page, folder);
    },
  });
  await until(p, () => document.getElementById('ct-loading')?.hidden, undefined, { what: 'tools loaded' });
  await veilGone(p);
  return p;
}
