import { test } from 'node:test';
import assert from 'node:assert/strict';

process.env.TZ = 'America/New_York';
const l = await import('../../../../desktop/ui/logs/lines.js');

const line = (level, message, ts = '2026-06-13T12:00:00Z') => ({ ts, level, message });

test('level filter and search', () => {
  const lines = [
    line('TRACE', 't'), line('DEBUG', 'd'), line('INFO', 'i'), line('warn', 'w lower'),
    line('ERROR', 'e'), line('NOTICE', 'n'), line(undefined, 'no level'), line('INFO', 'dated', '2026-06-14T01:00:00Z'),
  ];
  const rows = [
    { name: 'All keeps unknown levels', level: 'ALL', search: '', want: ['t', 'd', 'i', 'w lower', 'e', 'n', 'no level', 'dated'] },
    { name: 'Info+ hides debug and trace', level: 'INFO', search: '', want: ['i', 'w lower', 'e', 'dated'] },
    { name: 'Warn+ includes lower-case warn', level: 'WARN', search: '', want: ['w lower', 'e'] },
    { name: 'Error only', level: 'ERROR', search: '', want: ['e'] },
    { name: 'search matches the level in capitals', level: 'ALL', search: '  error ', want: ['e'] },
    { name: 'search matches the raw stamp', level: 'ALL', search: '2026-06-14', want: ['dated'] },
    { name: 'search is case-blind on the message', level: 'ALL', search: 'W LOWER', want: ['w lower'] },
    { name: 'no match', level: 'ALL', search: 'zzz', want: [] },
  ];
  for (const r of rows) {
    assert.deepEqual(l.filterLines(lines, r.level, r.search).map((x) => x.message), r.want, r.name);
  }
});

test('times, date keys and dividers across local midnight', () => {
  // New York in June: 03:59Z is 23:59 on the 12th, 04:01Z is 00:01 on the 13th.
  const lines = [
    line('INFO', 'a', '2026-06-13T03:59:00Z'),
    line('INFO', 'b', 'not a time'),
    line('INFO', 'c', '2026-06-13T04:01:00Z'),
    line('INFO', 'd', '2026-06-13T05:00:00Z'),
    line('INFO', 'e', undefined),
  ];
  const rows = l.layoutRows(lines).map((r) => (r.kind === 'divider' ? `# ${r.label}` : r.line.message));
  assert.deepEqual(rows, ['# June 12, 2026', 'a', 'b', '# June 13, 2026', 'c', 'd', 'e']);
  const cells = [
    { ts: '2026-06-13T03:59:07Z', time: '23:59:07', key: '2026-06-12' },
    { ts: 'not a time', time: 'not a time', key: '' },
    { ts: undefined, time: '', key: '' },
  ];
  for (const c of cells) assert.deepEqual([l.timeCell(c.ts), l.dateKey(c.ts)], [c.time, c.key], String(c.ts));
  assert.deepEqual(l.layoutRows([line('INFO', 'x', 'bad')]).map((r) => r.kind), ['line']);
});

test('copy text pads the level to five and keeps raw values', () => {
  const text = l.copyText([line('INFO', 'up'), line('warn', 'low'), { message: 'bare' }, line('ERROR', '<b>x</b>')]);
  assert.equal(text, [
    '2026-06-13T12:00:00Z INFO  up',
    '2026-06-13T12:00:00Z warn  low',
    ' ?     bare',
    '2026-06-13T12:00:00Z ERROR <b>x</b>',
  ].join('\n'));
});

test('status texts and line counts', () => {
  const rows = [
    { name: 'plain', input: { shown: 3, total: 5 }, want: 'Showing 3 of 5' },
    { name: 'truncated', input: { shown: 5, total: 5, truncated: true }, want: 'Showing 5 of 5 · older lines truncated' },
    { name: 'failed with lines', input: { shown: 2, total: 5, truncated: true, failed: true },
      want: 'Showing 2 of 5 · older lines truncated · last refresh failed' },
    { name: 'failed without lines', input: { shown: 0, total: 0, failed: true }, want: 'Showing 0 of 0' },
  ];
  for (const r of rows) assert.equal(l.statusText(r.input), r.want, r.name);
  assert.deepEqual(['50', '1000', '0', 'x', ''].map(l.lineCount), [50, 1000, 100, 100, 100]);
  assert.deepEqual([l.levelClass('warn'), l.levelClass('<img>'), l.levelClass(undefined)], ['WARN', '', '']);
});
