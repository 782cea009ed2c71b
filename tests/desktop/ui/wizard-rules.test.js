// Pure rules of the first-run wizard: names, labels, the key check, toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  listNames, primaryLabel, keyCheck, batchFailure, commandFailure, wiringOf, tileLetter, liveLine, foundTitle, loginLine,
  signInFailure,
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
    { name: 'one of two wired already', s: { detectedCount: 2, signedIn: true, selectedCount: 1, connectableCount: 1 },
      label: 'Connect 1 tool & route', note: false },
    { name: 'every tool wired already', s: { detectedCount: 2, signedIn: false, selectedCount: 0, connectableCount: 0 },
      label: 'Done', note: true },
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
  assert.equal(loginLine(undefined, { code: 'internal', message: 'autostart: autostart entry not changed: Read-only file system' }),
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

test('a failed batch names the tool and the reason, and says what was and was not changed', () => {
  const names = { codex: 'Codex', cursor: 'Cursor', cline: 'Cline', aider: 'Aider' };
  const nameOf = (id) => names[id] ?? id;
  const ids = ['cursor', 'cline', 'codex', 'aider'];
  const rows = [
    { name: 'rolled back cleanly',
      r: { failed: { tool: 'codex', reason: 'api.vorn.dev could not be reached' }, rolled_back: ['cline', 'cursor'], rollback_failures: [] },
      title: "Codex couldn't be connected.", lede: 'api.vorn.dev could not be reached.',
      changed: 'No tool was left changed: Cline and Cursor were put back as they were.',
      states: [['cursor', 'kept', 'Put back as it was'], ['cline', 'kept', 'Put back as it was'], ['codex', 'failed', 'Not connected'],
        ['aider', 'untouched', 'Not tried, unchanged']],
      without: 'Connect without Codex', others: ['cursor', 'cline', 'aider'] },
    { name: 'the first tool failed, no reason',
      r: { failed: { tool: 'cursor', reason: '' }, rolled_back: [], rollback_failures: [] },
      title: "Cursor couldn't be connected.", lede: 'Vorn was not told why.', changed: 'No tool was changed.' },
    { name: 'a rollback that failed points to the saved copies',
      r: { failed: { tool: 'codex', reason: 'locked.' }, rolled_back: ['cursor'], rollback_failures: [{ tool: 'cline', reason: 'read-only' }],
        preflight_path: '/home/u/.vorn/preflight-1' },
      lede: 'locked.',
      changed: 'Cursor was put back as it was. Cline could not be put back and may still point at Vorn; its files as they were '
        + 'before set-up are saved in /home/u/.vorn/preflight-1.',
      states: [['cursor', 'kept', 'Put back as it was'], ['cline', 'failed', 'Not put back: read-only'], ['codex', 'failed', 'Not connected'],
        ['aider', 'untouched', 'Not tried, unchanged']] },
    { name: 'without a preflight path',
      r: { failed: { tool: 'codex', reason: 'x' }, rolled_back: [], rollback_failures: [{ tool: 'cursor' }, { tool: 'cline' }], preflight_path: '' },
      changed: 'Cursor and Cline could not be put back and may still point at Vorn; their files as they were before set-up are saved '
        + 'in ~/.vorn/preflight-*.' },
  ];
  for (const row of rows) {
    const got = batchFailure(row.r, ids, nameOf);
    for (const key of ['title', 'lede', 'changed', 'without', 'others']) {
      if (row[key] !== undefined) assert.deepEqual(got[key], row[key], `${row.name}: ${key}`);
    }
    if (row.states) assert.deepEqual(got.rows.map((r) => [r.id, r.kind, r.state]), row.states, row.name);
  }
  assert.equal(batchFailure({ failed: { tool: 'codex', reason: 'x' } }, ['codex'], nameOf).without, null, 'nothing else to connect');

  const refused = commandFailure({ code: 'bad_request', message: 'duplicate tool_id in batch: codex' }, ['codex']);
  assert.deepEqual([refused.title, refused.lede, refused.changed],
    ["Set-up couldn't finish.", 'duplicate tool_id in batch: codex.', 'No tool was changed.']);
  assert.equal(commandFailure({ code: 'internal', message: 'error sending request for url (x): refused' }, []).changed, 'No tool was changed.');
  assert.equal(commandFailure({ code: 'internal', message: 'operation timed out' }, []).changed,
    'Your tools shows which tools route through Vorn now.');
});

test('which tools are wired already', () => {
  const rows = [['routed', 'wired'], ['drifted', 'edited'], ['unconfigured', null], ['disconnected', null], [undefined, null]];
  for (const [status, want] of rows) assert.equal(wiringOf({ status }), want, String(status));
});

test('tiles', () => {
  assert.equal(tileLetter({ name: '  cursor', id: 'c' }), 'C');
  assert.equal(tileLetter({ name: '', id: 'zed' }), 'Z');
  assert.equal(tileLetter({ name: '', id: '' }), '?');
});

test('a browser sign-in that ended without a key, in the person\'s words', () => {
  const internal = (message) => ({ code: 'internal', message });
  const rows = [
    { name: 'stopped', err: internal('sign-in stopped before the browser came back'),
      want: { text: 'Stopped waiting for the browser. Sign in again, or paste a key.', tone: undefined } },
    { name: 'five minutes passed', err: internal('sign-in timed out; the browser callback never arrived'),
      want: { text: 'The browser did not come back within 5 minutes. Sign in again, or paste a key.', tone: 'err' } },
    { name: 'the browser did not start', err: internal('could not open browser: no handler'),
      want: { text: 'Sign-in failed: could not open browser: no handler', tone: 'err' } },
    { name: 'the stop\'s words under another code', err: { code: 'bad_request', message: 'sign-in stopped before the browser came back' },
      want: { text: 'Sign-in failed: sign-in stopped before the browser came back', tone: 'err' } },
    { name: 'plain text', err: 'window gone', want: { text: 'Sign-in failed: window gone', tone: 'err' } },
  ];
  for (const row of rows) assert.deepEqual(signInFailure(row.err), row.want, row.name);
});
