// Page-test harness: Debian's Chromium through playwright-core, serving
// desktop/ui/ under a made-up https origin with the desktop's own policy header.
//
//   const ui = await launchUi();              // one browser per test file (before())
//   const p = await ui.open('logs/index.html?x=1', options);
//   ...
//   await p.close();   await ui.close();      // (after())
//
// p.close() fails the test when the page had a problem: a policy violation, a
// request to another origin or an uncaught page error. A test that provokes
// them on purpose closes with p.close({ problems: 'expected' }). It also fails
// it when an accessibility audit found a critical or serious violation.
//
// open(path, options): path is relative to desktop/ui/; "__fixtures/x.html" is
// tests/desktop/ui/fixtures/x.html, served the same way (so "../styles.css"
// from a fixture reaches the real root files). Options:
//   bridge: true (default) installs the real desktop/bridge/bridge.js over a
//           fake webkit.messageHandlers.vornBridge answered from this process;
//           false leaves the page with no bridge at all (e.g. for ?mock=1).
//   answers: { cmd: answer } set before the page loads (see p.bridge.answer).
//   viewport: { width, height } (default 960 x 680).
//   setup: async (page) => {} run before navigation (e.g. page.clock.install()).
//
// The opened page p:
//   p.page                      the playwright Page
//   p.bridge.answer(cmd, a)     how cmd is answered from now on; a is one of
//                                 { value: v }              resolves with v
//                                 { error: { code, message } } rejects with that IpcError
//                                 { reject: 'text' }        rejects with plain text
//                                 (args, call) => answer    decided per call (may be async)
//                               an unanswered command rejects with "command {cmd} not found".
//   p.bridge.hold(cmd)          later calls of cmd wait; answers a gate with
//                               release(answer) (answers every waiting call) and waiting().
//   p.bridge.calls(cmd?)        invokes so far, [{ cmd, args, time }] (time: ms since open)
//   p.bridge.ops(op?)           window operations so far, [{ op, args, time }]
//                               (close, minimize, toggle_maximize, start_dragging, listen, ...)
//   p.bridge.refuse(op, text)   the window operation op is refused with that text
//                               (text undefined: accepted again)
//   p.bridge.listening(event)   whether the page listens to event now
//   p.bridge.emit(event, payload)  delivers an event the way the desktop does:
//                               only while the page listens; answers whether it did
//   p.problems                  [{ kind: 'csp' | 'request' | 'pageerror', detail }]
//   p.assertClean()             throws when there is one so far
//   p.consoleErrors             console.error texts (not counted as problems)
//   p.shot(name)                full-page screenshot at build/ui-screenshots/{name}.png
//   p.audit(state)              the accessibility audit of accessibility.js on the page as it is
//                               now; shot() and close() run it too, on the product's pages
//                               (options audit: true or false overrides that)
//   p.settle()                  waits until every pending bridge answer has been delivered
//
// Exports also ORIGIN, UI_ROOT, REPO_ROOT, readPolicy(), serveAsset(pathname).
import { chromium } from 'playwright-core';
import { runAxe, recordFindings, describeViolations, FAILING_IMPACTS } from './accessibility.js';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const UI_ROOT = path.join(REPO_ROOT, 'desktop/ui');
export const ORIGIN = 'https://app.vorn.invalid';
const BRIDGE_JS = path.join(REPO_ROOT, 'desktop/bridge/bridge.js');
const FIXTURE_ROOT = path.join(REPO_ROOT, 'tests/desktop/ui/fixtures');
const SHOT_DIR = path.join(REPO_ROOT, 'build/ui-screenshots');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.json': 'application/json',
  '': 'text/plain; charset=utf-8',
};

export function readPolicy() {
  return fs.readFileSync(path.join(REPO_ROOT, 'desktop/config/content-security-policy.txt'), 'utf8').trim();
}

function assetFile(key) {
  const fixture = key.startsWith('/__fixtures/');
  const root = fixture ? FIXTURE_ROOT : UI_ROOT;
  const file = path.join(root, fixture ? key.slice('/__fixtures'.length) : key);
  if (!file.startsWith(root + path.sep)) return null;
  try {
    return fs.statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

// Resolves a request path the way the desktop's asset scheme does: the key,
// then key + ".html", then key + "/index.html"; anything else is 404 with no body.
export function serveAsset(pathname) {
  let key;
  try {
    key = decodeURIComponent(pathname);
  } catch {
    return { status: 400, headers: { 'x-content-type-options': 'nosniff' }, body: '' };
  }
  if (key.length > 1 && key.endsWith('/')) key = key.slice(0, -1);
  if (key === '/' || key === '') key = '/index.html';
  const file = [key, `${key}.html`, `${key}/index.html`].map(assetFile).find(Boolean);
  const headers = { 'x-content-type-options': 'nosniff' };
  if (!file) return { status: 404, headers, body: '' };
  const ext = path.extname(file);
  headers['content-type'] = TYPES[ext] ?? TYPES[''];
  if (ext === '.html') headers['content-security-policy'] = readPolicy();
  return { status: 200, headers, body: fs.readFileSync(file) };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The product's pages are audited, and of the fixtures those that show the
// product's own markup: a view in the bare host, the shared classes.
const AUDITED_FIXTURES = ['__fixtures/view-host.html', '__fixtures/chrome.html'];
const auditedByDefault = (pagePath) => !pagePath.startsWith('__fixtures/')
  || AUDITED_FIXTURES.some((f) => pagePath.startsWith(f));

function makeBridgeController(started) {
  const answers = new Map();
  const refusals = new Map();
  const gates = new Map();
  const calls = [];
  const ops = [];
  const listening = new Set();
  let pending = 0;
  let page = null;

  const toReply = (answer) => {
    if (answer && 'value' in answer) return { ok: true, value: answer.value ?? null };
    if (answer && 'error' in answer) return { ok: false, error: answer.error };
    if (answer && 'reject' in answer) return { ok: false, error: String(answer.reject) };
    throw new Error(`stand-in bridge: bad answer ${JSON.stringify(answer)}`);
  };

  const runCommand = async (cmd, args) => {
    const call = { cmd, args, time: Date.now() - started };
    calls.push(call);
    const gate = gates.get(cmd);
    if (gate) return toReply(await gate.wait());
    let answer = answers.get(cmd);
    if (typeof answer === 'function') answer = await answer(args, call);
    if (answer === undefined) return { ok: false, error: `command ${cmd} not found` };
    return toReply(answer);
  };

  const runOp = (name, args) => {
    ops.push({ op: name, args, time: Date.now() - started });
    if (refusals.has(name)) return { ok: false, error: refusals.get(name) };
    if (name === 'listen') listening.add(args?.event);
    if (name === 'unlisten') listening.delete(args?.event);
    if (name === 'get_version') return { ok: true, value: '0.3.5' };
    return { ok: true, value: null };
  };

  // Receives the bridge's message text, answers the reply text.
  const post = async (text) => {
    pending += 1;
    try {
      const message = JSON.parse(text);
      const reply = message.kind === 'invoke'
        ? await runCommand(message.cmd, message.args)
        : runOp(message.op, message.args);
      return JSON.stringify(reply);
    } finally {
      pending -= 1;
    }
  };

  const controller = {
    answer(cmd, answer) {
      gates.delete(cmd);
      answers.set(cmd, answer);
    },
    hold(cmd) {
      const waiters = [];
      const gate = {
        wait: () => new Promise((resolve) => waiters.push(resolve)),
        waiting: () => waiters.length,
        release(answer) {
          gates.delete(cmd);
          waiters.splice(0).forEach((resolve) => resolve(answer));
        },
      };
      gates.set(cmd, gate);
      return gate;
    },
    refuse(op, text) {
      if (text === undefined) refusals.delete(op);
      else refusals.set(op, text);
    },
    calls: (cmd) => calls.filter((c) => cmd === undefined || c.cmd === cmd),
    ops: (op) => ops.filter((o) => op === undefined || o.op === op),
    listening: (event) => listening.has(event),
    // Like the desktop, only a page that listens to the event gets it.
    async emit(event, payload = null) {
      if (!listening.has(event)) return false;
      await page.evaluate(([e, p]) => window.__vornBridge._dispatch({ event: e, payload: p }), [event, payload]);
      return true;
    },
  };
  return {
    controller,
    post,
    attach: (p) => { page = p; },
    idle: () => pending === 0,
  };
}

export async function launchUi() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const bridgeSource = fs.readFileSync(BRIDGE_JS, 'utf8');

  async function open(pagePath, options = {}) {
    const { bridge = true, answers = {}, viewport = { width: 960, height: 680 }, setup } = options;
    const { audit = auditedByDefault(pagePath) } = options;
    const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
    const problems = [];
    const consoleErrors = [];
    const started = Date.now();

    await context.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== ORIGIN) {
        problems.push({ kind: 'request', detail: url.href });
        return route.abort('blockedbyclient');
      }
      const { status, headers, body } = serveAsset(url.pathname);
      return route.fulfill({ status, headers, body });
    });

    const page = await context.newPage();
    page.on('pageerror', (e) => problems.push({ kind: 'pageerror', detail: String(e && e.stack ? e.stack : e) }));
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      const text = m.text();
      if (/Content Security Policy/i.test(text)) problems.push({ kind: 'csp', detail: text });
      else consoleErrors.push(text);
    });
    await page.exposeBinding('__vornHarnessViolation', (_source, detail) => {
      problems.push({ kind: 'csp', detail });
    });
    await page.addInitScript(() => {
      window.addEventListener('securitypolicyviolation', (e) => {
        window.__vornHarnessViolation(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'} in ${e.sourceFile}:${e.lineNumber}`);
      }, true);
    });

    const stand = makeBridgeController(started);
    stand.attach(page);
    for (const [cmd, answer] of Object.entries(answers)) stand.controller.answer(cmd, answer);
    if (bridge) {
      await page.exposeBinding('__vornHarnessPost', (_source, text) => stand.post(text));
      await page.addInitScript(() => {
        const post = window.__vornHarnessPost;
        window.webkit = { messageHandlers: { vornBridge: { postMessage: (text) => post(text) } } };
      });
      await page.addInitScript({ content: bridgeSource });
    }
    if (setup) await setup(page);
    await page.goto(new URL(pagePath, `${ORIGIN}/`).href);

    const failedAudits = [];
    const runAudit = async (state) => {
      const violations = await runAxe(page, { undecided: true });
      recordFindings(`${pagePath} @ ${state}`, violations);
      const failing = violations.filter((v) => FAILING_IMPACTS.has(v.impact));
      if (failing.length) failedAudits.push(`${pagePath} @ ${state}:\n${describeViolations(failing)}`);
      return violations;
    };

    return {
      page,
      bridge: stand.controller,
      problems,
      consoleErrors,
      assertClean() {
        if (problems.length) {
          throw new Error(`page problems:\n${problems.map((p) => `  ${p.kind}: ${p.detail}`).join('\n')}`);
        }
      },
      async settle() {
        // A bridge call can reach this process a moment after the page made
        // it, and an answer can start further calls: wait until the stand-in
        // stays idle across a few checks and a page turn, twice.
        for (let round = 0; round < 2; round++) {
          for (let i = 0, quiet = 0; i < 300 && quiet < 3; i++) {
            await sleep(10);
            quiet = stand.idle() ? quiet + 1 : 0;
          }
          // A message-channel turn, not a timer, so this also settles under a paused page.clock.
          await page.evaluate(() => new Promise((r) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => r();
            channel.port2.postMessage(0);
          }));
        }
      },
      async shot(name) {
        fs.mkdirSync(SHOT_DIR, { recursive: true });
        const file = path.join(SHOT_DIR, `${name}.png`);
        // Each state as it ends: an entrance still running in real time
        // (the page's clock may be a fake one) would be caught half drawn.
        await page.screenshot({ path: file, fullPage: true, animations: 'disabled' });
        if (audit) await runAudit(`shot ${name}`);
        return file;
      },
      audit: runAudit,
      async close({ problems: expect } = {}) {
        if (audit && !page.isClosed()) await runAudit('close');
        await context.close();
        if (expect !== 'expected') this.assertClean();
        if (failedAudits.length) throw new Error(`accessibility violations:\n${failedAudits.join('\n')}`);
      },
    };
  }

  return { open, close: () => browser.close() };
}
