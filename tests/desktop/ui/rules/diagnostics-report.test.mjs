import { test } from 'node:test';
import assert from 'node:assert/strict';

// The times are read in this computer's zone: one with a half-hour offset.
process.env.TZ = 'Asia/Kolkata';
const d = await import('../../../../desktop/ui/diagnostics/report.js');

test('uptime, stamp time and US dollars', () => {
  const uptime = [[0, '0s'], [59, '59s'], [60, '1m'], [3600, '1h 0m'], [90061, '1d 1h 1m'], [-5, '0s'], [null, '—']];
  for (const [input, want] of uptime) assert.equal(d.fmtUptime(input), want, `uptime ${input}`);
  // Local time to the second; the day before it when it is not today's.
  const now = new Date('2026-05-31T12:00:00Z');
  const stamps = [
    ['2026-05-31T09:12:03Z', '14:42:03'], ['2026-05-31T11:12:03.540728393+02:00', '14:42:03'],
    ['2026-05-31T20:12:03Z', '1 Jun 01:42:03'], ['2026-05-30T11:12:03-05:00', '30 May 21:42:03'],
    ['no-t-here', 'no-t-here'], ['', '—'], [null, '—'],
  ];
  for (const [input, want] of stamps) assert.equal(d.stampTime(input, now), want, `stamp ${input}`);
  const usd = [[0, '<$0.0001'], [0.0042, '$0.00420'], [0.25, '$0.2500'], [12.5, '$12.500'], [null, '—'], ['1', '—']];
  for (const [input, want] of usd) assert.equal(d.fmtUsd(input), want, `usd ${input}`);
});

test('System rows', () => {
  const rows = [
    { name: 'empty report', report: { daemon_uptime_secs: 0, upstream_reachable: true, upstream_latency_ms: null,
      upstream_tls_valid: null, tools_health: [], recent_errors: [] },
      want: [['warn', 'Running · for 0s'], ['ok', 'Reachable · — · security not checked'], ['idle', 'No tools wired'],
        ['ok', 'No recent errors'], ['ok', 'Saved']] },
    { name: 'busy report', report: { daemon_uptime_secs: 3600, upstream_reachable: false, upstream_tls_valid: false,
      tools_health: [{ wired: true, drift_detected: true }, { wired: true }, { wired: false }, { wired: false, installed: false }],
      recent_errors: [{}] },
      want: [['ok', 'Running · for 1h 0m'], ['err', 'Unreachable · connection not secure'],
        ['warn', '2 of 3 wired · 1 changed outside Vorn'], ['warn', '1 recent error'], ['ok', 'Saved']] },
    { name: 'rows but none wired', report: { daemon_uptime_secs: 5, upstream_reachable: true, upstream_latency_ms: 42,
      upstream_tls_valid: true, tools_health: [{ wired: false }], recent_errors: [{}, {}],
      history_problem: 'history not saved: database or disk is full' },
      want: [['ok', 'Running · for 5s'], ['ok', 'Reachable · 42ms · secure connection'], ['idle', '0 of 1 wired'],
        ['warn', '2 recent errors'],
        ['err', 'history not saved: database or disk is full']] },
  ];
  for (const r of rows) {
    const got = d.systemRows(r.report);
    assert.deepEqual(got.map((x) => x.name), ["Vorn's service", 'Vorn online', 'Tools', 'Recent activity', 'History'], r.name);
    assert.deepEqual(got.map((x) => [x.tone, x.text]), r.want, r.name);
  }
});

test('the history row: saved, not saved, a damaged file set aside', () => {
  assert.deepEqual(d.historyRow(null), { name: 'History', tone: 'ok', text: 'Saved' });
  assert.deepEqual(d.historyRow(''), { name: 'History', tone: 'ok', text: 'Saved' });
  assert.equal(d.historyRow('history not saved: the disk has taken no write for 10 s').tone, 'err');
  assert.equal(d.historyRow('/h/.vorn/history.db was damaged (x); set aside as history.db.damaged-1, a fresh one started').tone,
    'warn');
});

test('tool pills: names, outcomes in words, installed apart from wired', () => {
  const now = new Date('2026-01-01T12:00:00Z');
  const rows = [
    { name: 'edited, no request', row: { wired: true, drift_detected: true }, want: ['warn', 'changed outside Vorn'] },
    { name: 'edited, a request', row: { wired: true, drift_detected: true, last_request_ts: '2026-01-01T10:00:00Z', last_request_outcome: 'ok' },
      want: ['warn', 'changed outside Vorn · last request 15:30:00'] },
    { name: 'installed, not wired', row: { wired: false, installed: true, last_request_outcome: 'ok' }, want: ['idle', 'installed, not wired'] },
    { name: 'not installed', row: { wired: false, installed: false }, want: ['idle', 'not installed'] },
    { name: 'not wired, from a daemon that does not say', row: { wired: false }, want: ['idle', 'not wired'] },
    { name: 'upper-case OK', row: { wired: true, last_request_ts: '2026-01-01T10:00:00Z', last_request_outcome: 'OK (200)' },
      want: ['ok', 'last request 15:30:00 · answered'] },
    { name: 'a status', row: { wired: true, last_request_ts: '2025-12-31T10:00:00Z', last_request_outcome: 'error: status 429' },
      want: ['err', 'last request 31 Dec 15:30:00 · failed (429)'] },
    { name: 'a message', row: { wired: true, last_request_outcome: 'error: upstream unreachable' },
      want: ['err', 'last request — · failed: upstream unreachable'] },
    { name: 'no requests', row: { wired: true }, want: ['ok', 'wired · no requests yet'] },
  ];
  for (const r of rows) {
    const p = d.toolPill(r.row, now);
    assert.deepEqual([p.tone, p.text], r.want, r.name);
  }
  assert.deepEqual([{ tool: 'claude-code', name: 'Claude Code' }, { tool: 'claude-code' }, { tool: 'x', name: '' }].map(d.toolName),
    ['Claude Code', 'claude-code', 'x']);
  // Tiers by the service's names, whatever they are; one it does not name by its id.
  const tiers = [{ id: 'vorn-standard', label: 'Cruise' }, { id: 'vorn-fast', label: '' }];
  assert.deepEqual(['vorn-standard', 'vorn-fast', 'pinned-x', null].map((t) => d.tierName(t, tiers)),
    ['Cruise', 'vorn-fast', 'pinned-x', '—']);
  assert.deepEqual(d.tierHintOptions([...tiers, { label: 'no id' }, null]), [{ value: '', label: 'Auto · let Vorn pick' },
    { value: 'vorn-standard', label: 'Cruise' }, { value: 'vorn-fast', label: 'vorn-fast' }]);
  assert.deepEqual(d.tierHintOptions(undefined), [{ value: '', label: 'Auto · let Vorn pick' }]);
  assert.deepEqual(['ok', 'warn', 'err', 'idle', 'bogus'].map(d.toneOf), ['ok', 'warn', 'err', 'idle', 'idle']);
});

test('recent errors: the 20 newest, newest first', () => {
  const errors = Array.from({ length: 25 }, (_, i) => ({ message: `m${i}` }));
  const shown = d.recentErrors(errors);
  assert.equal(shown.length, 20);
  assert.equal(shown[0].message, 'm24');
  assert.equal(shown[19].message, 'm5');
  assert.deepEqual(d.recentErrors(undefined), []);
  assert.deepEqual(['ERROR', 'Warning', 'x"><img'].map(d.errorLevelClass), ['error', 'warning', 'other']);
});

test('preview request and classifier text', () => {
  assert.equal(d.previewRequest('   ', 'x', 'vorn-fast'), null);
  assert.deepEqual(d.previewRequest(' hi ', '   ', ''), { prompt: 'hi', system_prompt: null, tier_hint: null });
  assert.deepEqual(d.previewRequest('hi', ' sys ', 'vorn-fast'), { prompt: 'hi', system_prompt: 'sys', tier_hint: 'vorn-fast' });
  assert.equal(d.classifierText({ classifier_category: null, classifier_confidence: 0.9 }), '—');
  assert.equal(d.classifierText({ classifier_category: 'code', classifier_confidence: 0.874 }), 'code · 87%');
  assert.equal(d.classifierText({ classifier_category: 'code', classifier_confidence: null }), 'code');
});

test('the service: said only when the desktop gave up on it', () => {
  for (const state of ['running', 'starting_again', 'not_watched', undefined]) {
    assert.equal(d.serviceNotice({ state, recent_ends: 5, last_lines: ['x'] }), null, String(state));
  }
  assert.equal(d.serviceNotice(null), null);
  assert.deepEqual(d.serviceNotice({ state: 'keeps_stopping', recent_ends: 5, last_lines: ['Error: one', '<b>two</b>'] }), {
    text: 'Vorn\'s service ended 5 times in a short while, so it is not started again by itself. '
      + 'Tools wired to Vorn cannot reach it until it runs.',
    lines: 'Error: one\n<b>two</b>',
  });
  const bare = d.serviceNotice({ state: 'keeps_stopping' });
  assert.match(bare.text, /ended repeatedly in a short while/);
  assert.equal(bare.lines, '(it wrote nothing)');
});

test('a shell start-up file still exporting an earlier Vorn base and key is a warning naming it', () => {
  assert.deepEqual(d.shellExportsRows(undefined), []);
  assert.deepEqual(d.shellExportsRows([]), []);
  assert.deepEqual(d.shellExportsRows(['/home/ada/.bashrc']), [{ name: 'Shell start-up', tone: 'warn',
    text: '~/.bashrc still sets OPENAI_API_BASE and OPENAI_API_KEY for every program, from an earlier Vorn. '
      + 'Remove the lines between the vorn-managed markers.' }]);
  const rows = d.systemRows({ edited_shell_exports: ['/home/ada/.zshrc', '/home/ada/.profile'] });
  assert.match(rows.at(-1).text, /^~\/\.zshrc, ~\/\.profile still set /);
});
