// Pure rules of the tools view: bulk selection, sort groups, paths, lines, errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { selectDetected, partitionForReset, resetOutcome } from '../../../desktop/ui/connected-tools/bulk.js';
import {
  sortTools, configLocation, rowFiles, summaryParts, valueLine, zeroSubLine, fmtErr, countTools,
} from '../../../desktop/ui/connected-tools/listing.js';

const desc = (id) => ({ id, name: id, version: null, config_path: `/home/u/.${id}/config.json`, extra_paths: [] });
const rec = (id) => ({ tool: id, managed_hash: 'a'.repeat(64), config_path: `/home/u/.${id}/config.json`, backup_dir: '/b', proxy_base: 'http://127.0.0.1:7878', installed_at: '2025-03-04T05:06:07Z' });
const tool = (id, status, { d = true, r = false } = {}) => ({ descriptor: d ? desc(id) : null, id, status, receipt: r ? rec(id) : null });

test('bulk selection', () => {
  const rows = [
    { name: 'empty list', tools: [], detected: [], clean: [], edited: [] },
    { name: 'not an array', tools: null, detected: [], clean: [], edited: [] },
    {
      name: 'mixed, array order kept',
      tools: [tool('zed', 'unconfigured'), tool('codex', 'routed', { r: true }), tool('cline', 'disconnected', { r: true }),
        tool('cursor', 'drifted', { r: true }), tool('gone', 'orphaned', { d: false, r: true }), tool('aider', 'unconfigured', { d: false })],
      detected: ['zed', 'cline'],
      clean: ['zed', 'codex', 'cline', 'gone', 'aider'],
      edited: ['cursor'],
    },
    { name: 'status as object form', tools: [{ ...tool('codex', { Drifted: {} }, { r: true }) }], detected: [], clean: [], edited: ['codex'] },
  ];
  for (const row of rows) {
    assert.deepEqual(selectDetected(row.tools), row.detected, row.name);
    assert.deepEqual(partitionForReset(row.tools), { clean: row.clean, warnEdited: row.edited }, row.name);
  }
});

test('sort groups: status first, then the priority order', () => {
  const list = [
    tool('aardvark', 'routed', { r: true }), tool('claude-code', 'drifted', { r: true }), tool('zed', 'routed', { r: true }),
    tool('codex', 'routed', { r: true }), tool('x-gone', 'orphaned', { d: false }), tool('cursor', 'disconnected', { r: true }),
    tool('odd', 'weird'), tool('claude', 'unconfigured'), tool('aaa-missing', 'orphaned', { d: false }),
  ];
  assert.deepEqual(sortTools(list).map((t) => t.id),
    ['codex', 'zed', 'aardvark', 'claude-code', 'aaa-missing', 'x-gone', 'claude', 'cursor', 'odd']);
  assert.equal(list[0].id, 'aardvark', 'the held list is not reordered');
});

test('config location', () => {
  const rows = [
    { name: 'home', t: { receipt: { config_path: '/home/ann/.codex/config.toml' } }, want: '~/.codex/config.toml' },
    { name: 'Users', t: { descriptor: { config_path: '/Users/ann/Library/x.json' } }, want: '~/Library/x.json' },
    { name: 'receipt wins', t: { receipt: { config_path: '/home/a/r' }, descriptor: { config_path: '/home/a/d' } }, want: '~/r' },
    { name: 'Windows unchanged', t: { descriptor: { config_path: 'C:\\Users\\ann\\x.json' } }, want: 'C:\\Users\\ann\\x.json' },
    { name: 'other absolute', t: { descriptor: { config_path: '/etc/homex/a' } }, want: '/etc/homex/a' },
    { name: 'home folder only', t: { descriptor: { config_path: '/home/ann' } }, want: '~' },
    { name: 'none', t: { id: 'x' }, want: '\u2013' },
  ];
  for (const row of rows) assert.equal(configLocation(row.t), row.want, row.name);
});

test('summary, value and sub lines for one and many', () => {
  const rows = [
    { name: 'nothing', c: { connected: 0, attention: 0, ready: 0 }, want: ['0 connected'] },
    { name: 'one each', c: { connected: 1, attention: 1, ready: 1 }, want: ['1 connected', '1 needs attention', '1 ready to connect'] },
    { name: 'many', c: { connected: 2, attention: 3, ready: 4 }, want: ['2 connected', '3 need attention', '4 ready to connect'] },
  ];
  for (const row of rows) assert.deepEqual(summaryParts(row.c).map((p) => p.text), row.want, row.name);
  assert.equal(valueLine(1).join(''), 'Routing through Vorn. 1 tool is connected.');
  assert.equal(valueLine(3).join(''), 'Routing through Vorn. 3 tools are connected.');
  assert.match(zeroSubLine(1), /It found 1 on this machine\. Connect it to start routing\.$/);
  assert.match(zeroSubLine(2), /It found 2 on this machine\. Connect them to start routing\.$/);
  assert.match(zeroSubLine(0), /No tools detected yet\. Install one, and it shows up here\.$/);
  assert.deepEqual(countTools([tool('a', 'routed', { r: true }), tool('b', 'drifted', { r: true }), tool('c', 'orphaned', { d: false })]),
    { connected: 1, attention: 1, ready: 0 }, 'a not-installed orphan needs no attention');
});

test('fmtErr', () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const rows = [
    { name: 'absent', e: undefined, want: 'Unknown error' },
    { name: 'null', e: null, want: 'Unknown error' },
    { name: 'text', e: 'command x not found', want: 'command x not found' },
    // The code is a word for the logs; a person reads the message.
    { name: 'IpcError', e: { code: 'busy', message: 'store locked' }, want: 'store locked' },
    { name: 'message only', e: new Error('boom'), want: 'boom' },
    { name: 'other object', e: { status: 3 }, want: '{"status":3}' },
    { name: 'unserialisable', e: cyclic, want: '[object Object]' },
    { name: 'number', e: 42, want: '42' },
  ];
  for (const row of rows) assert.equal(fmtErr(row.e), row.want, row.name);
});

test('disconnect-all outcome', () => {
  const rows = [
    { name: 'all restored', ids: ['a', 'b'], s: { disconnected: [{ tool: 'a' }, { tool: 'b' }], failed: [] },
      labels: ['Restored', 'Restored'], toast: { tone: 'ok', text: 'Disconnected 2 tools.' } },
    { name: 'one listed tool in neither list', ids: ['a', 'b'], s: { disconnected: [{ tool: 'a' }], failed: [] },
      labels: ['Restored', 'No change'], toast: { tone: 'info', text: 'Done: 1 disconnected, 1 unchanged.' } },
    { name: 'failure counts unlisted tools', ids: ['a'], s: { disconnected: [], failed: [{ tool: 'a', reason: 'x' }, { tool: 'z', reason: 'y' }] },
      labels: ['Failed'], toast: { tone: 'warn', text: 'Done: 2 failed.' } },
  ];
  for (const row of rows) {
    const got = resetOutcome(row.ids, row.s);
    assert.deepEqual([...got.labels.values()], row.labels, row.name);
    assert.deepEqual(got.toast, row.toast, row.name);
  }
});

test('a row names every file the wiring changed, those a disconnect put back, and the line a tool needs', () => {
  const wired = (id, files) => ({ ...tool(id, 'routed', { r: true }), receipt: { ...rec(id), changed_files: files } });
  const cases = [
    { name: 'connected, two files', t: wired('codex', ['/home/u/.codex/config.toml', '/home/u/.codex/vorn.config.toml']),
      want: { text: 'Changed ~/.codex/config.toml and ~/.codex/vorn.config.toml.', type: null } },
    { name: 'a tool that needs a line', t: wired('mods', ['/home/u/.config/mods/mods.yml']),
      want: { text: 'Changed ~/.config/mods/mods.yml.', type: 'mods -m vorn "your prompt"' } },
    { name: 'wired by an earlier version: where its file is', t: wired('aider', undefined),
      want: { text: '~/.aider/config.json', type: null } },
    { name: 'disconnected here', t: tool('codex', 'unconfigured'), restored: ['/home/u/.codex/config.toml', '/home/u/.codex/vorn.config.toml'],
      want: { text: 'Put back ~/.codex/config.toml and ~/.codex/vorn.config.toml.', type: null } },
    { name: 'disconnected, nothing named', t: tool('codex', 'unconfigured'), restored: [],
      want: { text: '~/.codex/config.json', type: null } },
  ];
  for (const c of cases) assert.deepEqual(rowFiles(c.t, c.restored), c.want, c.name);
});
