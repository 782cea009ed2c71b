// The page fixtures follow the daemon's own answers: the built vorn-daemon in
// a scratch home, on a free loopback port, wires one tool, and the member
// names of its /api/menu and /api/tools answers are compared with fixtures/wire.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { REPO_ROOT } from './harness.js';
import { WAIT_LIMIT } from './page-kit.js';
import * as W from './fixtures/wire.js';

const DAEMON = path.join(REPO_ROOT, 'build/default/bin/vorn-daemon');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Member names at every depth, as "a", "a.b", "a[].c"; null values contribute their name only.
function shape(value, prefix = '') {
  if (Array.isArray(value)) return value.length ? shape(value[0], `${prefix}[]`) : [];
  if (value === null || typeof value !== 'object') return [];
  return Object.entries(value).flatMap(([key, member]) => {
    const name = prefix ? `${prefix}.${key}` : key;
    return [name, ...shape(member, name)];
  }).sort();
}

test('fixture member names match the daemon\'s menu and tools answers', { skip: !fs.existsSync(DAEMON) && 'vorn-daemon not built' }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-pages-'));
  fs.mkdirSync(path.join(home, '.codex'));
  fs.writeFileSync(path.join(home, '.codex/config.toml'), 'model = "gpt-5"\n');
  const port = await freePort();
  // The upstream is a closed loopback port: nothing leaves the machine.
  const child = spawn(DAEMON, ['--port', String(port), '--upstream', 'http://127.0.0.1:9'], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  try {
    const tokenFile = path.join(home, '.vorn/socket-token');
    const base = `http://127.0.0.1:${port}`;
    let token = '';
    for (const end = Date.now() + WAIT_LIMIT; !token && Date.now() < end;) {
      await sleep(50);
      if (child.exitCode !== null) assert.fail(`vorn-daemon exited: ${stderr}`);
      try {
        token = fs.readFileSync(tokenFile, 'utf8').trim();
        await fetch(`${base}/api/status`, { headers: { authorization: `Bearer ${token}` } });
      } catch { token = ''; }
    }
    assert.ok(token, 'the daemon came up');
    const call = async (method, route) => {
      const res = await fetch(`${base}${route}`, { method, headers: { authorization: `Bearer ${token}` } });
      assert.equal(res.status, 200, `${method} ${route}: ${res.status}`);
      return res.json();
    };
    await call('POST', '/api/tools/codex/connect');
    const menu = await call('GET', '/api/menu');
    const tools = await call('GET', '/api/tools');
    const wiredCodex = W.wiring('codex', 'routed', { wired: true });
    // Connecting changed Codex's file, which the receipt names.
    wiredCodex.receipt.changed_files = [wiredCodex.receipt.config_path];
    assert.deepEqual(shape(menu), shape(W.menu({ tools: [wiredCodex] })), '/api/menu');
    assert.deepEqual(shape(tools), shape([wiredCodex]), '/api/tools');
    assert.deepEqual(Object.keys(tools[0]), Object.keys(wiredCodex), 'member order');
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    fs.rmSync(home, { recursive: true, force: true });
  }
});
