import { test } from 'node:test';
import assert from 'node:assert/strict';

const s = await import('../../../../desktop/ui/inspector/spend-days.js');

const day = (d, slices) => ({ day: d, count: slices.length, spend_usd: slices.reduce((a, x) => a + x.spend_usd, 0),
  savings_usd: 0, by_tier: slices });
const slice = (tier, spend) => ({ tier, count: 1, spend_usd: spend, fraction: 0 });

test('the scale: a round top whose half is round too, both labelled exactly', () => {
  const rows = [[0, 1], [0.004, 0.004], [0.0042, 0.005], [1.05, 1.2], [1.2, 1.2], [3.1, 4], [9.9, 10], [12, 12], [-3, 1], [NaN, 1],
    // Neither $0.025 (labelled $0.03, its half $0.01) nor $0.15 (its half $0.075 labelled $0.07).
    [0.025, 0.04], [0.021, 0.04], [0.15, 0.2], [0.0001, 0.0002], [0.00003, 0.0002]];
  for (const [input, want] of rows) assert.ok(Math.abs(s.niceMax(input) - want) < 1e-12, `${input} → ${s.niceMax(input)}`);
  for (const top of [0.025, 0.15, 0.0042, 7.3]) {
    const labels = s.chartBars([day('2026-06-13', [slice('vorn-fast', top)])]).gridlines.map((g) => [g.value, g.label]);
    for (const [value, label] of labels) assert.ok(Math.abs(Number(label.slice(1)) - value) < 1e-12, `${value} as ${label}`);
  }
});

test('bars stack the tiers in a fixed order, scaled to the top', () => {
  const days = [day('2026-06-12', [slice('vorn-auto', 0.3), slice('x-other', 0.1), slice('vorn-fast', 0.2)]),
    day('2026-06-13', [])];
  assert.deepEqual(s.tiersOf(days), ['vorn-fast', 'vorn-auto', 'x-other']);
  const chart = s.chartBars(days, 400);
  assert.equal(chart.max, 0.6);
  assert.equal(chart.width, 400);
  const [first, empty] = chart.bars;
  assert.deepEqual(first.segments.map((x) => x.tier), ['vorn-fast', 'vorn-auto', 'x-other']);
  assert.deepEqual(first.segments.map((x) => x.color), ['#34c759', '#ff9f0a', '#c7c7cc']);
  const plot = s.CHART.height - s.CHART.top - s.CHART.bottom;
  const heights = first.segments.map((x) => x.height / plot);
  assert.deepEqual(heights.map((h) => Math.round(h * 1000) / 1000), [0.333, 0.5, 0.167]);
  // Each segment sits on the one below it; the top one reaches the bar's total.
  for (let i = 1; i < 3; i++) assert.ok(Math.abs(first.segments[i].y + first.segments[i].height - first.segments[i - 1].y) < 1e-9);
  assert.equal(empty.segments.length, 0);
  assert.ok(first.x + first.width <= empty.x, 'bars do not overlap');
  assert.deepEqual(chart.gridlines.map((g) => g.label), ['$0.00', '$0.30', '$0.60']);
  assert.deepEqual(chart.labels.map((l) => l.text), ['13 Jun']);
});

test('labels every seventh day back from the last; words and table', () => {
  const days = Array.from({ length: 30 }, (_, i) => day(new Date(Date.UTC(2026, 4, 15 + i)).toISOString().slice(0, 10),
    i === 3 ? [slice('vorn-fast', 2.5)] : [slice('vorn-fast', 0.5)]));
  assert.deepEqual(s.chartBars(days).labels.map((l) => l.text), ['16 May', '23 May', '30 May', '6 Jun', '13 Jun']);
  assert.equal(s.chartSummary(days), 'Spend per day, 15 May to 13 Jun: $17.00 in all; the most, $2.50, on 18 May.');
  assert.equal(s.chartSummary([day('2026-06-13', [])]), 'Spend per day, 13 Jun to 13 Jun: nothing spent.');
  assert.equal(s.chartSummary([]), 'Spend per day: no days to show.');
  const rows = s.tableRows(days.slice(3, 4), ['vorn-fast', 'vorn-auto']);
  assert.deepEqual(rows, [{ day: '18 May', requests: '1', spend: '$2.50', tiers: ['$2.50', '$0.00'], saved: '$0.00' }]);
});

test('the export\'s days', () => {
  assert.deepEqual(s.exportRange('2026-06-01', '2026-06-13'), { from: '2026-06-01', to: '2026-06-13' });
  assert.deepEqual(s.exportRange('2026-06-13', '2026-06-13'), { from: '2026-06-13', to: '2026-06-13' });
  assert.equal(s.exportRange('2026-06-14', '2026-06-13').error, 'The first day comes after the last.');
  assert.equal(s.exportRange('', '2026-06-13').error, 'Choose the first and the last day.');
  assert.equal(s.exportRange('06/01/2026', '2026-06-13').error, 'Choose the first and the last day.');
  assert.equal(s.exportRange('2025-06-12', '2026-06-13').error, 'At most 366 days at once.');
  assert.deepEqual(s.exportRange('2025-06-13', '2026-06-13'), { from: '2025-06-13', to: '2026-06-13' });
});
