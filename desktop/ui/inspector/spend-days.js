// Pure rules of the spend history: the geometry of the 30-day bar chart
// (one bar a day, its tiers stacked in their colours), the words that say
// what it shows, its table form, and the export's days.
import { dayLabel, fmtCount, fmtUsd, share, tierColor } from './formats.js';

export const SPEND_DAYS = 30;
// The drawing's units are the box's pixels when its width is known, so the
// labels keep the page's size; `width` is the fallback.
export const CHART = Object.freeze({ width: 600, height: 190, left: 52, right: 6, top: 10, bottom: 26 });
const KNOWN_TIERS = ['vorn-fast', 'vorn-standard', 'vorn-reasoning', 'vorn-auto'];

const isDay = (text) => typeof text === 'string' && /^\d{4}-\d\d-\d\d$/.test(text);

// Whether the axis label of `x` says exactly `x` (not rounded to cents).
const labelIsExact = (x) => Math.abs(Number(fmtUsd(x).replace(/[^0-9.]/g, '')) - x) <= x * 1e-9;

// The round figure at or above `value` that the axis can label exactly, and
// its half too: the scale's three lines say what they stand at.
export function niceMax(value) {
  const v = share(value);
  if (v === 0) return 1;
  // Binary floats are a hair off (6 × 0.1 is 0.6000000000000001), both the
  // scale's steps and the sums it is asked about.
  const round = (x) => Number(x.toPrecision(12));
  for (let power = 10 ** Math.floor(Math.log10(v)); ; power *= 10) {
    for (const step of [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10]) {
      const top = round(step * power);
      if (top >= v * (1 - 1e-9) && labelIsExact(top) && labelIsExact(round(top / 2))) return top;
    }
  }
}

// The tiers the days hold, the four of Vorn first, then any other by name.
export function tiersOf(days) {
  const seen = new Set();
  for (const d of days || []) for (const s of d?.by_tier || []) if (s?.tier) seen.add(s.tier);
  const known = KNOWN_TIERS.filter((t) => seen.has(t));
  return [...known, ...[...seen].filter((t) => !KNOWN_TIERS.includes(t)).sort()];
}

const spendOf = (day, tier) => share((day?.by_tier || []).find((s) => s?.tier === tier)?.spend_usd);

// Every day's bar, its tiers stacked from the bottom in the order of
// `tiersOf`, with the scale's lines and the labels of every seventh day
// counted back from the last, in a drawing `width` wide.
export function chartBars(days, width = CHART.width) {
  const list = Array.isArray(days) ? days : [];
  const tiers = tiersOf(list);
  const max = niceMax(Math.max(0, ...list.map((d) => share(d?.spend_usd))));
  const plotW = Math.max(width, CHART.left + CHART.right + 60) - CHART.left - CHART.right;
  const plotH = CHART.height - CHART.top - CHART.bottom;
  const band = list.length > 0 ? plotW / list.length : plotW;
  const barW = Math.max(1, band * 0.7);
  const yOf = (value) => CHART.top + plotH - (share(value) / max) * plotH;
  const bars = list.map((d, i) => {
    const x = CHART.left + i * band + (band - barW) / 2;
    let base = 0;
    const segments = [];
    for (const tier of tiers) {
      const spend = spendOf(d, tier);
      if (spend <= 0) continue;
      const top = yOf(base + spend);
      segments.push({ tier, color: tierColor(tier), spend, y: top, height: yOf(base) - top });
      base += spend;
    }
    return { day: d?.day, x, width: barW, total: share(d?.spend_usd), segments };
  });
  const gridlines = [0, 0.5, 1].map((f) => ({ y: yOf(max * f), value: max * f, label: fmtUsd(max * f) }));
  const labels = [];
  for (let i = list.length - 1; i >= 0; i -= 7) {
    labels.push({ x: CHART.left + i * band + band / 2, text: dayLabel(list[i]?.day) });
  }
  return { max, tiers, bars, gridlines, labels: labels.reverse(), width: plotW + CHART.left + CHART.right };
}

// What the chart shows, in words, for a screen reader.
export function chartSummary(days) {
  const list = (Array.isArray(days) ? days : []).filter((d) => isDay(d?.day));
  if (list.length === 0) return 'Spend per day: no days to show.';
  const span = `${dayLabel(list[0].day)} to ${dayLabel(list[list.length - 1].day)}`;
  const total = list.reduce((sum, d) => sum + share(d.spend_usd), 0);
  const top = list.reduce((best, d) => (share(d.spend_usd) > share(best.spend_usd) ? d : best), list[0]);
  if (share(top.spend_usd) === 0) return `Spend per day, ${span}: nothing spent.`;
  return `Spend per day, ${span}: ${fmtUsd(total)} in all; the most, ${fmtUsd(top.spend_usd)}, on ${dayLabel(top.day)}.`;
}

// The table form: a row a day, with its spend in each tier's column.
export function tableRows(days, tiers) {
  return (Array.isArray(days) ? days : []).map((d) => ({
    day: dayLabel(d?.day),
    requests: fmtCount(d?.count ?? 0),
    spend: fmtUsd(share(d?.spend_usd)),
    tiers: tiers.map((t) => fmtUsd(spendOf(d, t))),
    saved: fmtUsd(share(d?.savings_usd)),
  }));
}

// The export's days: both "YYYY-MM-DD", the first not after the last and
// at most 366 days in all; else what is wrong.
export function exportRange(from, to) {
  if (!isDay(from) || !isDay(to)) return { error: 'Choose the first and the last day.' };
  if (from > to) return { error: 'The first day comes after the last.' };
  const span = (Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / 86_400_000 + 1;
  if (!Number.isFinite(span)) return { error: 'Choose the first and the last day.' };
  if (span > 366) return { error: 'At most 366 days at once.' };
  return { from, to };
}
