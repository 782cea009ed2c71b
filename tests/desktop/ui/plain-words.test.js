// Every view, sheet and dialog speaks the user's words: one name for the
// service ("Vorn's service"), no internal ids, hashes, protocol versions,
// algorithm names, placeholders, variable names, "internal:" prefixes or
// notes to the developers, in any text a person reads or hears, in the
// states where such texts used to appear (a daemon that is down, a failed
// set-up, a build without an update key, the routing test's local
// estimate, a failed export, a failed reset, a request routed for no other
// reason, the service keeping stopping). The same words are checked in the
// tray's menus and the notifications' texts by the C++ tests, from the one
// list in fixtures/developer-words.json. No text needs an emoji font.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchUi } from './harness.js';
import { until, settle, veilGone, scanAnswered, advance } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import { CURSOR_DIFF } from './fixtures/diff.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const LIST = JSON.parse(readFileSync(new URL('./fixtures/developer-words.json', import.meta.url), 'utf8'));
// Pictographs that only an emoji font draws (a plain system's DejaVu has
// the arrows, dots, check marks and the warning sign).
const EMOJI = /[\u{1F000}-\u{1FFFF}\u{24B6}-\u{24FF}]/u;
const BANNED = [...LIST.patterns.map((p) => new RegExp(p.source, p.flags)), EMOJI];

// What a person reads or hears on the page now: the shown text (commands
// to paste, in <pre>, and the lines of Vorn's own log aside) and the names,
// tooltips and placeholders.
const wordsOnPage = (p) => p.page.evaluate(() => {
  const copy = document.body.cloneNode(true);
  for (const pre of copy.querySelectorAll('pre, script, style, .logs-line')) pre.remove();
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
const TOOLS = [W.wiring('codex', 'routed', { wired: true, name: 'Codex CLI', version: '0.42.0' }),
  W.wiring('cline', 'drifted', { wired: true, name: 'Cline' }), W.wiring('cursor', 'unconfigured', { name: 'Cursor' }),
  W.wiring('goose', 'orphaned', { detected: false, wired: true }), W.wiring('zed', 'disconnected', { name: 'Zed' })];
// Every state a tool's health row can be in, and an error of the service.
const HEALTH = { daemon_uptime_secs: 0, upstream_reachable: false, upstream_latency_ms: null, upstream_tls_valid: null,
  tools_health: [
    { tool: 'codex', wired: true, drift_detected: false, last_request_ts: '2026-06-13T11:59:01Z', last_request_outcome: 'ok',
      name: 'Codex CLI', installed: true },
    { tool: 'cline', wired: true, drift_detected: true, last_request_ts: null, last_request_outcome: null, name: 'Cline',
      installed: true },
    { tool: 'claude-code', wired: true, drift_detected: false, last_request_ts: '2026-06-12T09:00:00Z',
      last_request_outcome: 'error: status 502', name: 'Claude Code', installed: true },
    { tool: 'cursor', wired: false, drift_detected: false, last_request_ts: null, last_request_outcome: null, name: 'Cursor',
      installed: true },
    { tool: 'aider', wired: false, drift_detected: false, last_request_ts: null, last_request_outcome: null, name: 'Aider',
      installed: false }],
  recent_errors: [{ ts: '2026-06-13T11:58:00Z', level: 'ERROR', message: 'upstream request failed' }],
  generated_at: '2026-06-13T12:00:00Z', history_problem: null };
// The notifications as Vorn's service words them (its own texts are checked
// where they are made).
const NOTICES = [
  { id: 'n1', kind: 'budget_warning', title: '80% of your daily cap used', body: '$8.00 spent today against your $10.00 '
    + 'daily cap, which resets at 2026-06-14 00:00 (UTC+00:00).', created_at: '2026-06-13T11:00:00Z', read: false,
  deep_link: 'vorn://settings/cost-cap' },
  { id: 'n2', kind: 'drift_detected', title: 'Cline settings changed outside Vorn', body: '~/.cline/config.json was edited, '
    + "so Cline may no longer route through Vorn. Review the change to keep it or put Vorn's settings back.",
  created_at: '2026-06-13T11:10:00Z', read: false, deep_link: 'vorn://drift/cline' },
  { id: 'n3', kind: 'update_available', title: 'Vorn Router 0.4.0 is available', body: 'A new version of Vorn Router is '
    + 'ready to install. It is verified before it replaces this one.', created_at: '2026-06-13T11:20:00Z', read: true,
  deep_link: 'vorn://update/0.4.0' }];
// A request the service routed for no reason of its own: its stock line.
const STOCK_DETAIL = { entry: { summary: { id: '01A', tool_id: 'codex', tool_name: 'Codex CLI', model_used: 'gpt-5-mini',
  tier_used: 'vorn-standard', cost_usd: 0.0042, latency_ms: 310, ts: '2026-06-13T11:59:40Z' }, tokens_in: 900,
tokens_out: 200, status_code: 200, error_message: null }, classifier_category: null, classifier_confidence: null,
engines_applied: [], candidates_considered: [], rationale: 'Routed via vorn-standard bandit.', cost_vs_flagship_usd: 0.001,
baseline_flagship_model: 'claude-opus-4-6' };
const SHELL = { get_menu: { value: W.menu({ tools: TOOLS }) }, check_for_update: NO_UPDATES, ...VIEW_ANSWERS,
  list_tools: { value: TOOLS }, get_activity_detail: DOWN, export_support_bundle: NO_DIALOG,
  list_notifications: { value: NOTICES }, updates_itself: { value: false },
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
  { name: 'the shell while the service is not running', open: () => shell('tools', { get_menu: DOWN, list_tools: DOWN,
    daemon_status: DOWN }), steps: [async (p) => until(p, () => document.getElementById('proxy-label').textContent
      !== 'Connecting\u2026')] },
  { name: 'tools in every state', open: () => shell('tools'), steps: [async (p) => settle(p)] },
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
    async (p) => { await p.page.click('.inspector-tab[data-tab="notifications"]'); await settle(p); },
    async (p) => { await p.page.click('.inspector-tab[data-tab="spend"]'); await settle(p); },
    async (p) => { await p.page.click('.inspector-tab[data-tab="by-tier"]'); await settle(p); }] },
  { name: "a request's detail, routed for no reason of its own", open: () => shell('activity', {
    get_activity_detail: { value: STOCK_DETAIL }, get_spend: DOWN }), steps: [
    async (p) => { await p.page.click('.activity-row'); await until(p, () => document.querySelector('.detail-rationale')); }] },
  { name: 'logs, daemon down', open: () => shell('logs', { tail_logs: DOWN }), steps: [async (p) => settle(p)] },
  { name: 'diagnostics, every tool state, the service keeping stopping', open: () => shell('diagnostics', {
    get_diagnostics: { value: HEALTH }, service_state: { value: { state: 'keeps_stopping', recent_ends: 5,
      last_lines: ['INFO vorn_daemon: started'] } } }), steps: [async (p) => settle(p)] },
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
  { name: 'the popover', open: () => openView(ui, 'popover', { where: 'page', answers: { ...SHELL,
    get_menu: { value: W.menu({ tools: TOOLS, last_route: STOCK_DETAIL.entry.summary }) } } }),
  steps: [async (p) => settle(p)] },
  { name: 'set-up, waiting for the browser to sign in', open: async () => {
    const p = await openView(ui, 'wizard', { where: 'page', answers: {
      detect_tools: { value: [W.descriptor('codex', { name: 'Codex CLI' })] }, list_tools: { value: [] },
      get_api_key_status: { value: { configured: false, key_tail: null } } } });
    p.bridge.hold('begin_browser_signin');
    await scanAnswered(p);
    await advance(p, 1300);
    await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
    return p;
  }, steps: [
    async (p) => {
      await p.page.click('#connectBtn');
      await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'key');
      await p.page.click('[data-action="signin-browser"]');
      await until(p, () => !document.getElementById('signin-wait').hidden);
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
    'The actual route may differ — file an issue if this stays cached on a fresh refresh.', 'Rationale: Routed via vorn-standard bandit.',
    'IPC version 1.0', 'Vorn daemon offline', 'Daemon offline', 'The Vorn service keeps stopping', 'Your Codex CLI config moved',
    'Status drifted', 'Replay (restores first)', 'Add a tool manually … Coming soon',
    'Last refresh: partial (activity: x; spend: y)', 'Just routed: (unknown) → m', 'Today: 3 requests   \u24d8',
    'Routing Inspector…   \u{1F514} 2', '\u{1F7E2} Codex CLI · routing', "Vorn's service refused the change: `update_channel` must be one of stable, beta",
    'Exports logs + manifest + diagnostics', 'Local heuristic'];
  for (const text of old) assert.notDeepEqual(found(text), [], text);
  for (const text of LIST.patterns.map((p) => p.example)) assert.notDeepEqual(found(text), [], text);
  assert.deepEqual(found("Connect all 3 · Steady Hand · $0.0042 · Ctrl+Q · Vorn's service is not running · ⚠ ✓ ● ↗"), []);
});
