// Pure rules of the first-run wizard: names, labels, the key check, toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  listNames, primaryLabel, keyCheck, batchFailureToast, tileLetter, liveLine, foundTitle, loginLine,
} from '../../../desktop/ui/wizard/main.js';

test('listNames joins one to three names', () => {
  const rows = [
    { names: [], want: '' },
    { names: ['A'], want: 'A' },
    { names: ['A', 'B'], want: 'A and B' },
    { names: ['A', 'B', 'C'], want: 'A, B and C' },
    { names: ['A', 'B', 'C', 'D'], want: 'A, B, C and D' },
  ];
  for (const row of rows) assert.equal(listNames(row.names).join(''), row.want, row.want);
  assert.deepEqual(listNames(['<b>', 'x']), ['<b>', ' and ', 'x'], 'names stay separate parts');
});

test('primary label in all its states', () => {
  const rows = [
    { name: 'nothing detected', s: { detectedCount: 0, signedIn: true, selectedCount: 0 }, label: 'Done', note: false },
    { name: 'signed out', s: { detectedCount: 2, signedIn: false, selectedCount: 2 }, label: 'Sign in to Vorn', note: true },
    { name: 'none ticked', s: { detectedCount: 2, signedIn: true, selectedCount: 0 }, label: 'Skip, connect later', note: false },
    { name: 'one', s: { detectedCount: 2, signedIn: true, selectedCount: 1 }, label: 'Connect 1 tool & route', note: false },
    { name: 'three', s: { detectedCount: 3, signedIn: true, selectedCount: 3 }, label: 'Connect 3 tools & route', note: false },
  ];
  for (const row of rows) {
    const got = primaryLabel(row.s);
    assert.equal(got.label, row.label, row.name);
    assert.equal(got.note !== null, row.note, row.name);
  }
  assert.equal(foundTitle(1), 'Found 1 tool you already use.');
  assert.equal(foundTitle(2), 'Found 2 tools you already use.');
  assert.match(liveLine(3), /^Your 3 tools now route through Vorn\./);
  assert.match(liveLine(1), /^Your 1 tool now route through Vorn\./);
});

test('the last screen says whether Vorn now starts at log-in', () => {
  assert.equal(loginLine('Registered'),
    'Vorn now starts when you log in, so your tools keep working after a restart. You can turn this off in Settings.');
  assert.equal(loginLine('Unsupported'),
    'This system has no autostart folder Vorn can write to: open Vorn from the application menu after you log in.');
  assert.equal(loginLine(undefined, { code: 'internal', message: 'launch_agent: autostart entry not changed: Read-only file system' }),
    'Vorn could not set itself to start when you log in (autostart entry not changed: Read-only file system). '
    + 'Open it from the application menu after you log in, or try again in Settings.');
  assert.match(loginLine('NotRegistered'), /^Vorn could not set itself to start when you log in \(it answered NotRegistered\)/);
});

test('key check', () => {
  const bad = 'Should start with vk- and be at least 20 characters.';
  const rows = [
    { name: 'empty', raw: '   ', state: 'empty', text: '' },
    { name: '19 with prefix', raw: `vk-${'a'.repeat(16)}`, state: 'err', text: bad },
    { name: '20 with prefix', raw: `vk-${'a'.repeat(13)}WXYZ`, state: 'ok', text: 'Looks valid, ending in \u2026WXYZ.' },
    { name: '40 without prefix', raw: 'x'.repeat(40), state: 'err', text: bad },
    { name: 'padded', raw: `  vk-${'b'.repeat(20)}1234 \n`, state: 'ok', text: 'Looks valid, ending in \u20261234.' },
  ];
  for (const row of rows) {
    const got = keyCheck(row.raw);
    assert.equal(got.state, row.state, row.name);
    assert.equal(got.text, row.text, row.name);
  }
  assert.equal(keyCheck(`  vk-${'b'.repeat(20)}  `).key, `vk-${'b'.repeat(20)}`, 'trimmed before sending');
});

test('batch failure toasts', () => {
  const rows = [
    { name: 'rolled back', r: { failed: { tool: 'codex', reason: 'locked' }, rollback_failures: [], preflight_path: '/p' },
      want: 'codex failed (locked). Everything was rolled back, no configs changed.' },
    { name: 'no reason', r: { failed: { tool: 'codex', reason: '' }, rollback_failures: [] },
      want: 'codex failed (unknown). Everything was rolled back, no configs changed.' },
    { name: 'rollback failure', r: { failed: { tool: 'codex', reason: 'x' }, rollback_failures: [{ tool: 'cursor' }, { tool: 'cline' }], preflight_path: '/home/u/.vorn/preflight-1' },
      want: 'codex failed; rollback also failed for: cursor, cline. Restore from /home/u/.vorn/preflight-1 if a tool misbehaves.' },
    { name: 'no preflight_path', r: { failed: { tool: 'codex', reason: 'x' }, rollback_failures: [{ tool: 'cursor' }], preflight_path: '' },
      want: 'codex failed; rollback also failed for: cursor. Restore from ~/.vorn/preflight-* if a tool misbehaves.' },
  ];
  for (const row of rows) assert.equal(batchFailureToast(row.r), row.want, row.name);
});

test('tiles', () => {
  assert.equal(tileLetter({ name: '  cursor', id: 'c' }), 'C');
  assert.equal(tileLetter({ name: '', id: 'zed' }), 'Z');
  assert.equal(tileLetter({ name: '', id: '' }), '?');
});
