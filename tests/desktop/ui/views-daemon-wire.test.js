// The views' records as the built vorn-daemon really answers them: a scratch
// HOME, free loopback ports, and a node:http upstream that answers one chat
// completion (so activity has a row) and refuses the routing preview (so the
// daemon falls back to its local rule). The answers are then fed to the views.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { REPO_ROOT, launchUi } from './harness.js';
import { openView, texts } from './views.js';
import { WAIT_LIMIT } from './page-kit.js';

const DAEMON = path.join(REPO_ROOT, 'build/default/bin/vorn-daemon');
const skip = fs.existsSync(DAEMON) ? false : `no built daemon at ${DAEMON}`;

let home;
let upstream;
let daemon;
let port;

const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer();
  s.once('error', reject);
  s.listen(0, '127.0.0.1', () => { const { port: p } = s.address(); s.close(() => resolve(p)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function request(method, target, body) {
  const token = fs.readFileSync(path.join(home, '.vorn/socket-token'), 'utf8').trim();
  const res = await fetch(`http://127.0.0.1:${port}${target}`, {
    method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  assert.equal(res.status, 200, `${method} ${target}: ${text}`);
  return JSON.parse(text);
}

async function eventually(what, fn, limitMs = WAIT_LIMIT) {
  const end = Date.now() + limitMs;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

before(async () => {
  if (skip) return;
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-wire-'));
  // Codex is found by its settings file, and wired below.
  fs.mkdirSync(path.join(home, '.codex'));
  fs.writeFileSync(path.join(home, '.codex/config.toml'), '');
  upstream = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.url === '/v1/chat/completions') {
        res.writeHead(200, { 'content-type': 'application/json', 'x-vorn-tier-used': 'vorn-fast',
          'x-vorn-cost-usd': '0.0042', 'x-vorn-model-used': 'claude-haiku-4-5' });
        res.end('{"model":"claude-haiku-4-5","usage":{"prompt_tokens":11,"completion_tokens":7}}');
      } else {
        res.writeHead(503, { 'content-type': 'application/json' });
        res.end('{"error":"preview unavailable"}');
      }
    });
  });
  await new Promise((r) => upstream.listen(0, '127.0.0.1', r));
  port = await freePort();
  daemon = spawn(DAEMON, ['--port', String(port), '--upstream', `http://127.0.0.1:${upstream.address().port}`], {
    env: { PATH: process.env.PATH, HOME: home, VORN_API_KEY: `vk-${'a'.repeat(40)}`, NO_COLOR: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  daemon.stderr.on('data', (d) => { stderr += d; });
  await eventually(`the daemon on ${port} (${stderr})`, () => request('GET', '/api/status'));
});

after(async () => {
  if (daemon && daemon.exitCode === null) {
    const ended = new Promise((r) => daemon.once('exit', r));
    daemon.kill('SIGTERM');
    await Promise.race([ended, sleep(5000)]);
    if (daemon.exitCode === null) daemon.kill('SIGKILL');
  }
  upstream?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

const keys = (o) => Object.keys(o ?? {});

test('the daemon answers the records the views read, and the views show them', { skip }, async () => {
  await request('POST', '/api/tools/codex/connect');
  const completion = await fetch(`http://127.0.0.1:${port}/t/codex/v1/chat/completions`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"model":"vorn-auto","messages":[]}' });
  assert.equal(completion.status, 200);
  await completion.text();

  const activity = await eventually('an activity row', async () => {
    const rows = await request('GET', '/api/activity?limit=50');
    return rows.length === 1 ? rows : null;
  });
  assert.deepEqual(keys(activity[0]), ['summary', 'tokens_in', 'tokens_out', 'status_code', 'error_message']);
  assert.deepEqual(keys(activity[0].summary), ['id', 'tool_id', 'tool_name', 'model_used', 'tier_used', 'cost_usd',
    'latency_ms', 'ts']);
  assert.equal(activity[0].summary.tool_name, 'Codex CLI');
  const detail = await request('GET', `/api/activity/${encodeURIComponent(activity[0].summary.id)}`);
  assert.deepEqual(keys(detail), ['entry', 'classifier_category', 'classifier_confidence', 'engines_applied',
    'candidates_considered', 'rationale', 'cost_vs_flagship_usd', 'baseline_flagship_model']);
  const spend = await request('GET', '/api/spend');
  assert.deepEqual(keys(spend), ['today_usd', 'month_usd', 'today_count', 'month_count', 'savings_today_usd',
    'savings_month_usd', 'by_tier_today', 'day', 'month', 'by_tool']);
  assert.deepEqual(spend.by_tool, [{ tool_id: 'codex', tool_name: 'Codex CLI', today_count: 1, today_usd: 0.0042,
    month_count: 1, month_usd: 0.0042 }]);
  const days = await request('GET', '/api/spend/days?days=30');
  assert.equal(days.length, 30);
  assert.deepEqual(keys(days[29]), ['day', 'count', 'spend_usd', 'savings_usd', 'by_tier']);
  assert.equal(days[29].day, spend.day);
  assert.equal(days[29].count, 1);
  assert.deepEqual(keys(spend.by_tier_today[0]), ['tier', 'count', 'spend_usd', 'fraction']);
  const tiers = await request('GET', '/api/tiers');
  assert.deepEqual(tiers.map((t) => t.id), ['vorn-auto', 'vorn-fast', 'vorn-standard', 'vorn-reasoning']);
  assert.deepEqual(keys(tiers[0]), ['id', 'label', 'description', 'recommended']);
  const logs = await request('GET', '/api/logs/tail?lines=100');
  assert.deepEqual(keys(logs), ['lines', 'truncated']);
  assert.ok(logs.lines.length > 0);
  assert.deepEqual(keys(logs.lines[0]), ['ts', 'level', 'message']);
  const report = await request('GET', '/api/diagnostics');
  assert.deepEqual(keys(report), ['daemon_uptime_secs', 'upstream_reachable', 'upstream_latency_ms', 'upstream_tls_valid',
    'tools_health', 'recent_errors', 'generated_at', 'history_problem']);
  const codex = report.tools_health.find((row) => row.tool === 'codex');
  assert.equal(codex.wired, true);
  assert.equal(codex.last_request_ts, activity[0].summary.ts, 'the tool\'s last request from the data plane');
  assert.equal(codex.last_request_outcome, 'ok');
  const preview = await request('POST', '/api/routing-preview', { prompt: 'write a parser', system_prompt: null, tier_hint: null });
  assert.deepEqual(keys(preview), ['would_route_to_tier', 'would_route_to_model', 'classifier_category',
    'classifier_confidence', 'estimated_cost_usd', 'rationale', 'fallback_used']);
  assert.equal(preview.fallback_used, true);

  const ui = await launchUi();
  try {
    const p = await openView(ui, 'inspector', { answers: { list_activity: { value: activity },
      get_spend: { value: spend }, list_tiers: { value: tiers }, get_activity_detail: { value: detail } } });
    await p.settle();
    assert.deepEqual(await texts(p.page, '.ar-model'), ['claude-haiku-4-5']);
    assert.deepEqual(await texts(p.page, '.ar-cost'), ['$0.0042']);
    assert.deepEqual(await texts(p.page, '.ar-tool'), ['Codex CLI']);
    await p.page.locator('.activity-row').click();
    await p.settle();
    assert.equal(await p.page.locator('.detail-kv dd').first().textContent(), 'Quick Track');
    await p.close();

    const l = await openView(ui, 'logs', { answers: { tail_logs: { value: logs } } });
    await l.settle();
    assert.equal(await l.page.locator('.logs-line').count(), logs.lines.length);
    await l.close();

    const d = await openView(ui, 'diagnostics', { answers: { get_diagnostics: { value: report },
      routing_preview: { value: preview } } });
    await d.settle();
    const system = await texts(d.page, '#health-system .diag-pill-label');
    assert.equal(system.length, 5);
    assert.equal(system[4], 'Saved', 'the daemon keeps its history');
    const rows = await texts(d.page, '#health-tools .diag-row');
    assert.match(rows.find((r) => r.startsWith('Codex CLI')), /^Codex CLIlast request \d{1,2} \w{3} \d\d:\d\d:\d\d · answered$/);
    await d.page.locator('.diag-tab[data-tab="routing"]').click();
    await d.page.locator('#rt-prompt').fill('write a parser');
    await d.page.locator('#rt-preview').click();
    await d.settle();
    assert.equal(await d.page.locator('.diag-badge-warn').textContent(), 'Estimate');
    await d.close();
  } finally {
    await ui.close();
  }
});
