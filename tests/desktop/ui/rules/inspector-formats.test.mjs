import { test } from 'node:test';
import assert from 'node:assert/strict';

process.env.TZ = 'UTC';
const f = await import('../../../../desktop/ui/inspector/formats.js');

function table(rows, fn) {
  for (const row of rows) assert.deepEqual(fn(row.input), row.want, row.name);
}

test('amounts, signed amounts, counts and times', () => {
  table([
    { name: 'zero', input: 0, want: '$0.00' },
    { name: 'sub-cent keeps four decimals', input: 0.0042, want: '$0.0042' },
    { name: 'cents', input: 0.15, want: '$0.15' },
    { name: 'negative keeps its sign inside', input: -0.5, want: '$-0.50' },
    { name: 'negative sub-cent', input: -0.004, want: '$-0.0040' },
    { name: 'missing', input: undefined, want: '$0.00' },
    { name: 'not finite', input: Infinity, want: '$0.00' },
  ], f.fmtUsd);
  table([
    { name: 'zero', input: 0, want: '+$0.00' },
    { name: 'saving', input: 1.12, want: '+$1.12' },
    { name: 'loss uses the minus sign', input: -0.5, want: '\u2212$0.50' },
    { name: 'missing', input: null, want: '+$0.00' },
  ], f.fmtUsdSigned);
  table([
    { name: 'missing', input: undefined, want: '0' },
    { name: 'grouping', input: 1247, want: '1,247' },
    { name: 'millions', input: 1234567, want: '1,234,567' },
  ], f.fmtCount);
  table([
    { name: 'utc instant', input: '2026-06-13T14:22:10Z', want: '14:22:10' },
    { name: 'offset instant', input: '2026-06-13T16:22:10+02:00', want: '14:22:10' },
    { name: 'unreadable', input: 'yesterday', want: '—' },
    { name: 'missing', input: undefined, want: '—' },
  ], f.fmtTime);
});

test('tier labels and colours', () => {
  const map = new Map([['vorn-fast', { id: 'vorn-fast', label: 'Quick Track' }], ['odd', { id: 'odd', label: '' }]]);
  const rows = [
    { name: 'known tier, by its name', input: 'vorn-fast', want: ['Quick Track', '#34c759'] },
    { name: 'pinned tier', input: 'pinned-gpt-x', want: ['Pinned: gpt-x', '#8e8e93'] },
    { name: 'unknown tier', input: 'mystery', want: ['mystery', '#c7c7cc'] },
    { name: 'known id with empty label', input: 'odd', want: ['odd', '#c7c7cc'] },
    { name: 'no tier', input: null, want: ['—', '#c7c7cc'] },
    { name: "not in the service's list, by its id", input: 'vorn-auto', want: ['vorn-auto', '#ff9f0a'] },
  ];
  table(rows, (id) => [f.tierLabelOf(id, map), f.tierColor(id)]);
});

test('ring segments', () => {
  const rows = [
    { name: 'all zero is wholly grey', input: [{ tier: 'vorn-fast', fraction: 0 }],
      want: [{ color: '#c7c7cc', start: 0, end: 1 }] },
    { name: 'a single 1 is one colour', input: [{ tier: 'vorn-fast', fraction: 1 }],
      want: [{ color: '#34c759', start: 0, end: 1 }] },
    { name: 'sums above 1 are cut, later slices draw nothing',
      input: [{ tier: 'vorn-fast', fraction: 0.4 }, { tier: 'vorn-auto', fraction: 0.7 }, { tier: 'vorn-standard', fraction: 0.2 }],
      want: [{ color: '#ff9f0a', start: 0, end: 0.7 }, { color: '#34c759', start: 0.7, end: 1 }] },
    { name: 'hostile fractions are ignored', input: [{ tier: 'x', fraction: 'NaN' }, { tier: 'vorn-fast', fraction: -3 }],
      want: [{ color: '#c7c7cc', start: 0, end: 1 }] },
  ];
  table(rows, f.ringSegments);
  assert.equal(f.ringGradient([{ color: '#34c759', start: 0, end: 0.25 }, { color: '#c7c7cc', start: 0.25, end: 1 }]),
    'conic-gradient(from 0deg, #34c759 0.000% 25.000%, #c7c7cc 25.000% 100.000%)');
});

test('bar widths', () => {
  const rows = [
    { name: 'largest spans the track, sorted by spend',
      input: [{ tier: 'a', fraction: 0.25, spend_usd: 0.1, count: 1 }, { tier: 'b', fraction: 0.5, spend_usd: 0.9, count: 2 }],
      want: [['b', '100.0%', '50%'], ['a', '50.0%', '25%']] },
    { name: 'all zero stays zero', input: [{ tier: 'a', fraction: 0, spend_usd: 0 }], want: [['a', '0.0%', '0%']] },
    { name: 'tiny fractions scale against 0.01', input: [{ tier: 'a', fraction: 0.005 }], want: [['a', '50.0%', '1%']] },
    { name: 'non-numbers count as zero', input: [{ tier: 'a', fraction: '1e999' }], want: [['a', '0.0%', '0%']] },
  ];
  table(rows, (slices) => f.barRows(slices).map((r) => [r.tier, r.width, r.percent]));
});

test('refresh status, flagship row and recent tokens', () => {
  const now = new Date('2026-06-13T10:00:00Z');
  assert.deepEqual(f.refreshStatus([{ label: 'activity', failed: false }], now), { text: 'Updated at 10:00:00', tone: 'ok' });
  // What could not be read, each reason once, with the dot's tone.
  const away = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/activity): refused' };
  assert.deepEqual(f.refreshStatus([
    { label: 'activity', failed: true, error: away },
    { label: 'spend', failed: false },
    { label: 'tiers', failed: true, error: { code: 'busy' } },
    { label: 'x', failed: true, error: undefined },
  ], now), { text: "Some figures could not be updated: Vorn's service is not running; busy; unknown failure", tone: 'warn' });
  assert.deepEqual(f.refreshStatus([{ label: 'activity', failed: true, error: away }, { label: 'spend', failed: true, error: away }], now),
    { text: "Nothing could be updated: Vorn's service is not running", tone: 'err' });
  // The service's stock reason is said as the tier chosen; any other as it came.
  const tiers = new Map([['vorn-standard', { id: 'vorn-standard', label: 'Cruise' }]]);
  assert.equal(f.rationaleText('Routed via vorn-standard bandit.', tiers), 'Vorn chose the Cruise tier for this request.');
  assert.equal(f.rationaleText('Routed via vorn-fast bandit.', tiers), 'Vorn chose the vorn-fast tier for this request.');
  assert.equal(f.rationaleText('short prompt, code', new Map()), 'short prompt, code');
  assert.equal(f.rationaleText('', new Map()), '');

  const entry = { summary: { cost_usd: 0.25 } };
  assert.deepEqual(f.flagshipRow(entry, { cost_vs_flagship_usd: 1.25, baseline_flagship_model: 'claude-opus-4-6' }),
    { key: 'Cost vs flagship (claude-opus-4-6 @ $1.50)', value: 'saved $1.25' });
  assert.deepEqual(f.flagshipRow(entry, { cost_vs_flagship_usd: -0.5, baseline_flagship_model: null }),
    { key: 'Cost vs flagship (flagship baseline)', value: 'cost $0.50 more' });

  const at = (s) => ({ summary: { ts: new Date(now.getTime() - s * 1000).toISOString() }, tokens_in: 10, tokens_out: 3 });
  assert.deepEqual(f.recentTokens([at(5), at(59), at(61), { summary: { ts: 'bad' }, tokens_in: 9 }], now.getTime()),
    { tokensIn: 20, tokensOut: 6 });
});

test('the list\'s heading and empty text follow its filters and page', () => {
  assert.equal(f.listTitle(), 'Last 50 requests');
  assert.equal(f.listTitle({ errorsOnly: true }), 'Last 50 errors');
  assert.equal(f.listTitle({ back: 2 }), 'Older requests, page 3');
  assert.equal(f.listTitle({ day: '2026-03-09' }), 'Requests of 9 Mar');
  assert.equal(f.listTitle({ day: '2026-03-09', errorsOnly: true, back: 1 }), 'Errors of 9 Mar, page 2');
  assert.equal(f.emptyListText(), 'No routing activity yet. Send a request through a wired tool and it will show up here.');
  assert.equal(f.emptyListText({ errorsOnly: true, day: '2026-03-09' }), 'No errors on that day.');
  assert.equal(f.emptyListText({ back: 1, errorsOnly: true }), 'No older requests.');
  for (const [day, want] of [['2026-12-31', '31 Dec'], ['2026-01-01', '1 Jan'], ['2026-1-01', '—'], [null, '—']]) {
    assert.equal(f.dayLabel(day), want, String(day));
  }
});

test('a row of another day says which day', () => {
  const now = new Date('2026-06-13T12:00:00Z');
  assert.equal(f.otherDayLabel('2026-06-13T00:00:01Z', now), '');
  assert.equal(f.otherDayLabel('2026-06-12T23:59:59Z', now), '12 Jun');
  assert.equal(f.otherDayLabel('2025-12-31T10:00:00Z', now), '31 Dec');
  assert.equal(f.otherDayLabel('soon', now), '');
  assert.equal(f.otherDayLabel(null, now), '');
});
