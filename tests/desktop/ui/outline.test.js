// Every page's outline as assistive technology walks it: one level-one
// heading, the content in landmarks around one main, and no heading level
// skipped. (The harness's audit covers the WCAG rules at every state.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { runAxe } from './accessibility.js';
import { until, settle, scanAnswered, advance } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const OUTLINE_RULES = ['page-has-heading-one', 'landmark-one-main', 'landmark-no-duplicate-main',
  'landmark-main-is-top-level', 'region', 'heading-order'];

// The rules' findings, and the level-one headings a reader meets: shown (or
// visually hidden) and not behind an open modal sheet.
async function outline(p) {
  const findings = (await runAxe(p.page, { rules: OUTLINE_RULES }))
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`);
  const h1 = await p.page.evaluate(() => [...document.querySelectorAll('h1')]
    .filter((h) => h.getClientRects().length > 0 && !h.closest('[inert]')).map((h) => h.textContent.trim()));
  return { findings, h1 };
}

const DETECTED = [W.descriptor('codex', { name: 'Codex CLI' }), W.descriptor('cursor', { name: 'Cursor' })];
const ANSWERS = {
  ...VIEW_ANSWERS,
  get_menu: { value: W.menu() },
  check_for_update: { value: null },
  detect_tools: { value: DETECTED },
  get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } },
};

const CASES = [
  { name: 'shell, tools', path: 'shell/index.html?view=tools', h1: ['Your tools'] },
  { name: 'shell, tools, none connected', path: 'shell/index.html?view=tools', h1: ['Your tools'],
    answers: { list_tools: { value: [W.wiring('cursor', 'unconfigured')] } } },
  { name: 'shell, activity', path: 'shell/index.html?view=activity', h1: ['Activity'] },
  { name: 'shell, logs', path: 'shell/index.html?view=logs', h1: ['Logs'] },
  { name: 'shell, diagnostics', path: 'shell/index.html?view=diagnostics', h1: ['Diagnostics'] },
  { name: 'shell, settings', path: 'shell/index.html?view=settings', h1: ['Settings'] },
  { name: 'shell, wizard sheet', path: 'shell/index.html', h1: ['Found 2 tools you already use.'],
    answers: { get_menu: { value: W.menu({ account_email: null }, { api_key_configured: false }) } },
    ready: async (p) => {
      await until(p, () => document.querySelector('#sheet-host .onboard'));
      await scanAnswered(p);
      await advance(p, 1300);
    } },
  { name: 'wizard window', path: 'wizard/index.html', h1: ['Found 2 tools you already use.'],
    ready: async (p) => { await scanAnswered(p); await advance(p, 1300); } },
  { name: 'drift dialog', path: 'drift/index.html?tool=codex', h1: ["codex's settings were edited"],
    answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] } } },
  { name: 'logs window', path: 'logs/index.html', h1: ['Logs'] },
  { name: 'inspector window', path: 'inspector/index.html', h1: ['Activity'] },
  { name: 'diagnostics window', path: 'diagnostics/index.html', h1: ['Diagnostics'] },
  { name: 'popover', path: 'popover/index.html', h1: ['Vorn'] },
];

test('each page has one level-one heading, one main, landmarks around its content and no skipped level', async () => {
  const seen = {};
  const want = {};
  for (const c of CASES) {
    const p = await openView(ui, c.path, { where: 'raw', answers: { ...ANSWERS, ...c.answers } });
    await p.settle();
    await advance(p, 500);
    if (c.ready) await c.ready(p);
    await settle(p);
    seen[c.name] = await outline(p);
    want[c.name] = { findings: [], h1: c.h1 };
    await p.close();
  }
  assert.deepEqual(seen, want, JSON.stringify(seen, null, 1));
});
