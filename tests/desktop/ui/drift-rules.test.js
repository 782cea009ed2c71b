// Pure rules of the drift dialog: time, name fallback, error text, tool id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  formatTime, displayName, errorText, toolIdFrom, paneRows, diffSummary, fileNotes, numberedLines, hunkLabel,
} from '../../../desktop/ui/drift/main.js';
import { pathParts } from '../../../desktop/ui/shared/path-text.js';

test('installed time', () => {
  assert.equal(formatTime(undefined), '\u2014');
  assert.equal(formatTime('yesterday-ish'), 'yesterday-ish', 'unparsable text shown as received');
  const iso = '2025-03-04T05:06:07Z';
  assert.equal(formatTime(iso, 'en-GB'), new Date(iso).toLocaleString('en-GB'));
});

test("display name is the service's, else the id", () => {
  const rows = [
    { name: 'descriptor', id: 'codex', entry: { descriptor: { name: 'My Codex' } }, want: 'My Codex' },
    { name: 'not listed', id: 'codex', entry: null, want: 'codex' },
    { name: 'empty descriptor name', id: 'roo-code', entry: { descriptor: { name: '' } }, want: 'roo-code' },
    { name: 'nothing', id: null, entry: null, want: 'this tool' },
  ];
  for (const row of rows) assert.equal(displayName(row.id, row.entry), row.want, row.name);
});

test('error text', () => {
  const rows = [
    { name: 'absent', e: undefined, want: 'Unknown error.' },
    { name: 'text', e: 'refused', want: 'refused' },
    // The code is for the logs; a person reads the message.
    { name: 'IpcError', e: { code: 'drift', message: 'file changed' }, want: 'file changed' },
    { name: 'IpcError without a message', e: { code: 'io', message: '' }, want: 'io: ' },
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
  assert.deepEqual(none.managed, [['File', 'Vorn has no record of connecting it']]);
  // The file and when Vorn connected it, in words: no hash, no status word.
  const withReceipt = paneRows({ status: 'drifted', receipt: { config_path: '/home/ann/.codex/config.toml', managed_hash: 'abc', installed_at: 'x' } });
  assert.deepEqual(withReceipt.managed, [['File', '~/.codex/config.toml'], ['Connected', 'x']]);
  assert.deepEqual(withReceipt.current, [['File', '~/.codex/config.toml'], ['Changes', 'Edited outside Vorn']]);
});

test('the diff: its summary, its notes, its line numbers', () => {
  const file = (over) => ({ path: '/p', created: false, line_breaks_before: 'lf', line_breaks_after: 'lf',
    final_line_break_before: true, final_line_break_after: true, hunks: [], ...over });
  const hunk = { old_start: 3, old_lines: 3, new_start: 3, new_lines: 4, lines: [' a', '-b', '+c', '+d', ' e'] };
  const summaries = [
    { name: 'nothing', diff: { files: [] }, want: "Applying Vorn's version changes nothing in the file as it is now." },
    { name: 'one file', diff: { files: [file({ hunks: [hunk] })] }, want: "Applying Vorn's version changes 3 lines in the file." },
    { name: 'two files, one line', diff: { files: [file({ hunks: [{ ...hunk, lines: ['+x'] }] }), file({ created: true })] },
      want: "Applying Vorn's version changes 1 line in 2 files." },
    { name: 'line breaks only', diff: { files: [file({ line_breaks_before: 'crlf' })] },
      want: "Applying Vorn's version changes only how the file ends its lines." },
  ];
  for (const row of summaries) assert.equal(diffSummary(row.diff), row.want, row.name);

  const notes = [
    { name: 'none', f: file(), want: [] },
    { name: 'CRLF to LF', f: file({ line_breaks_before: 'crlf' }), want: ['Line breaks change from Windows style (CRLF) to Unix style (LF).'] },
    { name: 'a one-line file gets a break', f: file({ line_breaks_before: 'none', final_line_break_before: false }),
      want: ['A line break is added at the end of the file.'] },
    { name: 'new file', f: file({ created: true, line_breaks_before: 'none', final_line_break_before: false }), want: ['Vorn creates this file.'] },
  ];
  for (const row of notes) assert.deepEqual(fileNotes(row.f), row.want, row.name);

  assert.deepEqual(numberedLines(hunk).map((l) => [l.op, l.old, l.now, l.text]),
    [[' ', 3, 3, 'a'], ['-', 4, null, 'b'], ['+', null, 4, 'c'], ['+', null, 5, 'd'], [' ', 5, 6, 'e']]);
  assert.deepEqual(numberedLines({ old_start: 0, old_lines: 0, new_start: 1, new_lines: 1, lines: ['+x'] })[0].now, 1);
  assert.equal(hunkLabel(hunk), 'Lines 3 to 6');
  assert.equal(hunkLabel({ old_start: 2, old_lines: 1, new_start: 1, new_lines: 0 }), 'Line 2');
  assert.deepEqual(pathParts('~/.config/Cursor/User/settings.json'), ['~/', '.config/', 'Cursor/', 'User/', 'settings.json']);
});
