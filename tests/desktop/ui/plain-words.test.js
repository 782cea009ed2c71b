// Every view, sheet and dialog speaks the user's words: no "internal:"
// prefix, no variable name, no "WIP", "post-v1" or "file an issue" in any
// text a person reads or hears, in the states where such texts used to
// appear (a daemon that is down, a failed set-up, a build without an update
// key, the routing test's local estimate, a failed export, a failed reset).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, settle, veilGone, scanAnswered, advance } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import { CURSOR_DIFF } from './fixtures/diff.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const BANNED = [/\binternal:/i, /\bWIP\b/, /post-v1/i, /file an issue/i, /\b[A-Z][A-Z0-9]*_[A-Z0-9_]{2,}\b/];

// What a person reads or hears on the page now: the shown text (commands
// to paste, in <pre>, aside) and the names, tooltips and placeholders.
const wordsOnPage = (p) => p.page.evaluate(() => {
  const copy = document.body.cloneNode(true);
  for (const pre of copy.querySelectorAll('pre, script, style')) pre.remove();
  const attributes = [...document.querySelectorAll('[title], [aria-label], [placeholder]')]
    .flatMap((e) => ['title', 'aria-label', 'placeholder'].map((a) => e.getAttribute(a)).filter(Boolean));
  return [document.title, copy.textContent, ...attributes].join('\n');
});

const found = (text) => BANNED.flatMap((re) => text.match(new RegExp(re.source, `${re.flags}g`)) ?? []);

// The desktop's own texts for these failures, as its commands send them.
const NO_UPDATES = { error: { code: 'internal', message: 'This copy of Vorn does not update itself. It is updated the way it '
  + 'was installed: through your package manager, or by installing a newer release.' } };
const DOWN = { error: { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/tools): connection refused' } };
const NO_DIALOG = { error: { code: 'internal', message: 'The save dialog could not be shown, so the bundle was not saved: '
  + 'cannot open display.' } };
const UNREADABLE = 'config parse error in /home/ann/.claude/settings.json: expected `,` or `}` at line 4 column 3';
const TOOLS = [W.wiring('codex', 'routed', { wired: true, name: 'Codex CLI' }), W.wiring('cline', 'drifted', { wired: true, name: 'Cline' }),
  W.wiring('cursor', 'unconfigured', { name: 'Cursor' })];
const SHELL = { get_menu: { value: W.menu({ tools: TOOLS }) }, check_for_update: NO_UPDATES, ...VIEW_ANSWERS,
  list_tools: { value: TOOLS }, get_activity_detail: DOWN, export_support_bundle: NO_DIALOG,
  routing_preview: { value: { would_route_to_tier: 'vorn-fast', would_route_to_model: 'swift-2', classifier_category: 'code',
    classifier_confidence: 0.7, estimated_cost_usd: 0.001, rationale: 'short prompt', fallback_used: true } } };

async function shell(view, answers = {}) {
  const p = await openView(ui, `shell/index.html?view=${view}`, { where: 'raw', answers: { ...SHELL, ...answers } });
  await p.page.waitForSelector(`.view-root[data-view="${view}"]`);
  await settle(p);
  await veilGone(p);
  return p;
}

// Each step leaves the page in a state whose words are read.
const WALKS = [
  { name: 'tools, daemon down', open: () => shell('tools', { list_tools: DOWN }), steps: [
    async (p) => until(p, () => !document.getElementById('ct-toast').hidden)] },
  { name: 'tools and their sheets', open: () => shell('tools', { connect_tool: DOWN, reset_all: DOWN }), steps: [
    async (p) => { await p.page.click('.ct-row[data-id="cursor"] .ct-more'); },
    async (p) => {
      await p.page.keyboard.press('Escape');
      await p.page.click('#ct-setup-all');
      await until(p, () => document.querySelector('.ct-sheet'));
      await p.page.click('.ct-sheet .btn.primary');
      await until(p, () => document.querySelector('.ct-sheet .btn')?.textContent === 'Done');
    },
    async (p) => {
      await p.page.click('.ct-sheet .btn');
      await p.page.click('#ct-header-menu');
      await p.page.click('.ct-menu-item');
      await until(p, () => document.querySelector('.ct-sheet'));
      await p.page.click('.ct-sheet .btn.danger');
      await until(p, () => !document.getElementById('ct-toast').hidden);
    }] },
  { name: 'activity and spend', open: () => shell('activity'), steps: [
    async (p) => { await p.page.click('.activity-row'); await settle(p); },
    async (p) => { await p.page.click('.inspector-tab[data-tab="spend"]'); await settle(p); },
    async (p) => { await p.page.click('.inspector-tab[data-tab="by-tier"]'); await settle(p); }] },
  { name: 'logs, daemon down', open: () => shell('logs', { tail_logs: DOWN }), steps: [async (p) => settle(p)] },
  { name: 'diagnostics', open: () => shell('diagnostics'), steps: [
    async (p) => {
      await p.page.click('.diag-tab[data-tab="routing"]');
      await p.page.fill('#rt-prompt', 'write a parser');
      await p.page.click('#rt-preview');
      await until(p, () => document.querySelector('.diag-fallback-note'));
    },
    async (p) => {
      await p.page.click('.diag-tab[data-tab="bundle"]');
      await p.page.click('#bundle-export');
      await until(p, () => document.querySelector('#bundle-result:not([hidden])'));
    },
    async (p) => { await p.page.click('#bundle-terminal'); await settle(p); }] },
  { name: 'settings, checking for updates, set-up, reset and deleting history failing',
    open: () => shell('settings', { reset_all: DOWN, delete_history: DOWN,
      open_wizard: { error: { code: 'internal', message: 'window: no display' } } }), steps: [
      async (p) => {
        await p.page.getByRole('button', { name: 'Check for updates' }).click();
        await until(p, () => !document.getElementById('settings-toast')?.hidden);
      },
      async (p) => {
        await p.page.getByRole('button', { name: 'Re-run setup' }).click();
        await until(p, () => document.getElementById('settings-toast')?.textContent.startsWith('Set-up'));
      },
      async (p) => {
        await p.page.getByRole('button', { name: 'Reset Vorn Desktop' }).click();
        await p.page.click('#reset-confirm-btn');
        await until(p, () => document.getElementById('settings-toast')?.textContent.includes('could not be reset'));
      },
      async (p) => {
        await p.page.getByRole('button', { name: 'Delete history…' }).click();
        await p.page.click('#delete-history-confirm');
        await until(p, () => document.getElementById('settings-toast')?.textContent.startsWith('History was not'));
      }] },
  { name: 'drift dialog and its diff', open: async () => {
    const p = await openView(ui, 'drift/index.html?tool=cursor', { where: 'raw', answers: {
      list_tools: { value: [W.wiring('cursor', 'drifted', { wired: true, name: 'Cursor' })] }, tool_config_diff: { value: CURSOR_DIFF },
      connect_tool: { error: { code: 'drift', message: 'the config changed outside Vorn' } } } });
    await until(p, () => document.getElementById('drift-body').textContent !== 'Loading\u2026');
    return p;
  }, steps: [
    async (p) => { await p.page.click('#drift-toggle-diff'); await until(p, () => document.querySelector('.diff-line')); },
    async (p) => { await p.page.click('#drift-force'); await until(p, () => !document.getElementById('drift-toast').hidden); }] },
  { name: 'set-up, a tool whose file cannot be read', open: async () => {
    const p = await openView(ui, 'wizard', { where: 'page', answers: {
      detect_tools: { value: [W.descriptor('claude-code', { name: 'Claude Code' }), W.descriptor('codex', { name: 'Codex CLI' })] },
      list_tools: { value: [] }, get_api_key_status: { value: { configured: true, key_tail: 'WXYZ' } },
      connect_tools_batch: { value: { installed: [], failed: { tool: 'claude-code', reason: UNREADABLE }, rolled_back: ['codex'],
        rollback_failures: [], preflight_path: '/home/ann/.vorn/preflight-1' } } } });
    await scanAnswered(p);
    await advance(p, 1300);
    await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
    return p;
  }, steps: [
    async (p) => {
      await until(p, () => document.getElementById('connectLabel').textContent.startsWith('Connect 2'));
      await p.page.click('#connectBtn');
      await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'failed');
    }] },
];

test('no text of any view, sheet or dialog reads like a note to the developers', async () => {
  const seen = {};
  for (const walk of WALKS) {
    const p = await walk.open();
    const words = [await wordsOnPage(p)];
    for (const step of walk.steps) {
      await step(p);
      words.push(await wordsOnPage(p));
    }
    const bad = found(words.join('\n'));
    if (bad.length > 0) seen[walk.name] = [...new Set(bad)];
    await p.close();
  }
  assert.deepEqual(seen, {});
});

test('the words that used to slip through are caught', () => {
  const old = ['internal: updater unavailable: no update signature key in this build',
    '…or set VORN_SKIP_UPSTREAM_PROBE=1 to bypass.', 'Hash: (current on-disk — diff WIP)', '# (compact diff lands post-v1)',
    'The actual route may differ — file an issue if this stays cached on a fresh refresh.'];
  for (const text of old) assert.notDeepEqual(found(text), [], text);
  assert.deepEqual(found('Connect all 3 · vorn-standard (Steady Hand) · $0.0042 · Ctrl+Q'), []);
});
