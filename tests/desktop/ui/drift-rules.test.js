// Pure rules of the drift dialog: hash, time, name fallback, error text, tool id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  shortHash, formatTime, displayName, errorText, toolIdFrom, paneRows,
} from '../../../desktop/ui/drift/main.js';

test('short hash', () => {
  const h64 = '0123456789abcdef'.repeat(4);
  const rows = [
    { name: '64 characters', hash: h64, want: '01234567\u2026cdef' },
    { name: '12 characters whole', hash: 'abcdef012345', want: 'abcdef012345' },
    { name: '13 characters cut', hash: 'abcdef0123456', want: 'abcdef01\u20263456' },
    { name: 'absent', hash: undefined, want: '\u2014' },
    { name: 'empty', hash: '', want: '\u2014' },
  ];
  for (const row of rows) assert.equal(shortHash(row.hash), row.want, row.name);
});

test('installed time', () => {
  assert.equal(formatTime(undefined), '\u2014');
  assert.equal(formatTime('yesterday-ish'), 'yesterday-ish', 'unparsable text shown as received');
  const iso = '2025-03-04T05:06:07Z';
  assert.equal(formatTime(iso, 'en-GB'), new Date(iso).toLocaleString('en-GB'));
});

test('display name falls back from descriptor to table to id', () => {
  const rows = [
    { name: 'descriptor', id: 'codex', entry: { descriptor: { name: 'My Codex' } }, want: 'My Codex' },
    { name: 'table', id: 'codex', entry: null, want: 'Codex CLI' },
    { name: 'table, empty descriptor name', id: 'roo-code', entry: { descriptor: { name: '' } }, want: 'Roo Code' },
    { name: 'raw id', id: 'plandex', entry: null, want: 'plandex' },
    { name: 'inherited member is no table entry', id: 'constructor', entry: null, want: 'constructor' },
    { name: 'nothing', id: null, entry: null, want: 'this tool' },
  ];
  for (const row of rows) assert.equal(displayName(row.id, row.entry), row.want, row.name);
});

test('error text', () => {
  const rows = [
    { name: 'absent', e: undefined, want: 'Unknown error.' },
    { name: 'text', e: 'refused', want: 'refused' },
    { name: 'IpcError', e: { code: 'drift', message: 'file changed' }, want: 'drift: file changed' },
    { name: 'message only', e: { message: 'page bridge unavailable' }, want: 'page bridge unavailable' },
    { name: 'other', e: [1], want: '[1]' },
  ];
  for (const row of rows) assert.equal(errorText(row.e), row.want, row.name);
});

test('tool id from the address and the panes without a receipt', () => {
  assert.equal(toolIdFrom('https://a/drift/index.html?tool=%20codex%20'), 'codex');
  assert.equal(toolIdFrom('https://a/drift/index.html?tool='), null);
  assert.equal(toolIdFrom('https://a/drift/index.html'), null);
  assert.equal(toolIdFrom('not a url'), null);
  const none = paneRows(null);
  assert.deepEqual(none.managed, [['Path', '(install receipt not loaded)'], ['Hash', '\u2014']]);
  const withReceipt = paneRows({ status: '', receipt: { config_path: '/p', managed_hash: 'abc', installed_at: 'x' } });
  assert.deepEqual(withReceipt.current[1], ['Status', 'modified']);
});
