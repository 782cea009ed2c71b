// Pure presentation rules of the activity inspector: number and time formats,
// tier labels and colours, and the geometry of the spend bars and tier ring.
import { readFailure } from '../shared/error-text.js';

export const TIER_COLOR = Object.freeze({
  'vorn-fast': '#34c759',
  'vorn-standard': '#0a84ff',
  'vorn-reasoning': '#af52de',
  'vorn-auto': '#ff9f0a',
});
export const PINNED_COLOR = '#8e8e93';
export const UNKNOWN_COLOR = '#c7c7cc';

const pad2 = (n) => String(n).padStart(2, '0');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "9 Mar" for the local day "2025-03-09"; read from the text, so no time
// zone moves it.
export function dayLabel(day) {
  if (typeof day !== 'string' || !/^\d{4}-\d\d-\d\d$/.test(day)) return '—';
  const [, m, d] = day.split('-').map(Number);
  return `${d} ${MONTHS[m - 1] ?? '?'}`;
}

// The local day of an entry when it is not `now`'s ("9 Mar"), so rows paged
// back into other days say which; empty for today's.
export function otherDayLabel(ts, now) {
  if (typeof ts !== 'string' || ts === '') return '';
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return '';
  const local = (x) => `${x.getFullYear()}-${pad2(x.getMonth() + 1)}-${pad2(x.getDate())}`;
  return local(d) === local(now) ? '' : dayLabel(local(d));
}

// The list's heading: which requests it holds.
export function listTitle({ errorsOnly = false, day = '', back = 0 } = {}) {
  const what = errorsOnly ? 'errors' : 'requests';
  if (day) return `${errorsOnly ? 'Errors' : 'Requests'} of ${dayLabel(day)}${back > 0 ? `, page ${back + 1}` : ''}`;
  return back > 0 ? `Older ${what}, page ${back + 1}` : `Last 50 ${what}`;
}

// What an empty list says: nothing yet, or nothing that fits.
export function emptyListText({ errorsOnly = false, day = '', back = 0 } = {}) {
  if (back > 0) return 'No older requests.';
  if (errorsOnly && day) return 'No errors on that day.';
  if (errorsOnly) return 'No errors.';
  if (day) return 'No requests on that day.';
  return 'No routing activity yet. Send a request through a wired tool and it will show up here.';
}

export function fmtTime(ts) {
  if (typeof ts !== 'string' || ts === '') return '—';
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return '—';
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function fmtUsd(value) {
  if (!isNum(value)) return '$0.00';
  const mag = Math.abs(value);
  return mag > 0 && mag < 0.01 ? `$${value.toFixed(4)}` : `$${value.toFixed(2)}`;
}

export function fmtUsdSigned(value) {
  if (!isNum(value)) return '+$0.00';
  return (value >= 0 ? '+' : '\u2212') + fmtUsd(Math.abs(value));
}

export function fmtCount(value) {
  if (value == null) return '0';
  const n = Number(value);
  return Number.isFinite(n) ? n.toLocaleString('en-US') : '0';
}

export function fmtConfidence(value) {
  return isNum(value) ? value.toFixed(2) : '—';
}

export function fmtLatency(value) {
  return isNum(value) ? `${value}ms` : '—';
}

// A tier by the name the service's list gives it ("Steady Hand"); a pinned
// model by the model ("Pinned: gpt-x"); a tier the list does not name as it
// came.
export function tierLabelOf(tier, tiersById) {
  if (tier == null || tier === '') return '—';
  const info = tiersById && tiersById.get ? tiersById.get(tier) : undefined;
  if (info && typeof info.label === 'string' && info.label !== '') return info.label;
  if (String(tier).startsWith('pinned-')) return `Pinned: ${String(tier).slice('pinned-'.length)}`;
  return String(tier);
}

export function tierColor(tier) {
  if (typeof tier === 'string') {
    if (Object.hasOwn(TIER_COLOR, tier)) return TIER_COLOR[tier];
    if (tier.startsWith('pinned-')) return PINNED_COLOR;
  }
  return UNKNOWN_COLOR;
}

// Numbers that end up in styles: finite, never negative.
export function share(value) {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function hasTrafficToday(spend) {
  return !!spend && Array.isArray(spend.by_tier_today) && spend.by_tier_today.length > 0
    && share(spend.today_count) > 0;
}

// Bar rows, largest spend first; the largest fraction spans the whole track.
export function barRows(slices) {
  const rows = [...(slices || [])].sort((a, b) => share(b?.spend_usd) - share(a?.spend_usd));
  const scale = Math.max(0.01, ...rows.map((s) => share(s?.fraction)));
  return rows.map((s) => ({
    tier: s?.tier,
    width: `${Math.min(100, (share(s?.fraction) / scale) * 100).toFixed(1)}%`,
    count: s?.count,
    spend: s?.spend_usd,
    percent: `${(share(s?.fraction) * 100).toFixed(0)}%`,
  }));
}

// Ring segments clockwise from the top, largest fraction first, cut at 100 %
// and closed with the unknown-tier grey.
export function ringSegments(slices) {
  const sorted = [...(slices || [])].sort((a, b) => share(b?.fraction) - share(a?.fraction));
  const segments = [];
  let cursor = 0;
  for (const slice of sorted) {
    const start = cursor;
    const end = Math.min(1, cursor + share(slice?.fraction));
    if (end > start) segments.push({ color: tierColor(slice?.tier), start, end });
    cursor = end;
  }
  if (cursor < 1) segments.push({ color: UNKNOWN_COLOR, start: cursor, end: 1 });
  return segments;
}

export function ringGradient(segments) {
  const stops = segments.map((s) =>
    `${s.color} ${(s.start * 100).toFixed(3)}% ${(s.end * 100).toFixed(3)}%`);
  return `conic-gradient(from 0deg, ${stops.join(', ')})`;
}

export function sortedByFraction(slices) {
  return [...(slices || [])].sort((a, b) => share(b?.fraction) - share(a?.fraction));
}

// The footer's line and the tone of the dot beside it: the time of the
// last full read, or why some figures could not be read (each reason once).
export function refreshStatus(failures, now) {
  const failed = failures.filter((f) => f.failed);
  if (failed.length === 0) return { text: `Updated at ${fmtTime(now.toISOString())}`, tone: 'ok' };
  const reasons = [...new Set(failed.map((f) => readFailure(f.error) || 'unknown failure'))];
  const what = failed.length === failures.length ? 'Nothing could be updated' : 'Some figures could not be updated';
  return { text: `${what}: ${reasons.join('; ')}`, tone: failed.length === failures.length ? 'err' : 'warn' };
}

// The rationale the service gives, in the user's words: its stock line for
// a request it had no other reason for names the tier's algorithm, so it is
// said as the tier chosen.
export function rationaleText(rationale, tiersById) {
  if (typeof rationale !== 'string' || rationale.trim() === '') return '';
  const stock = /^Routed via (\S+) bandit\.$/.exec(rationale.trim());
  return stock ? `Vorn chose the ${tierLabelOf(stock[1], tiersById)} tier for this request.` : rationale;
}

// Key and value of the "Cost vs flagship" row.
export function flagshipRow(entry, detail) {
  const cost = isNum(entry?.summary?.cost_usd) ? entry.summary.cost_usd : 0;
  const delta = detail.cost_vs_flagship_usd;
  const baseline = detail.baseline_flagship_model
    ? `${detail.baseline_flagship_model} @ ${fmtUsd(cost + (isNum(delta) ? delta : 0))}`
    : 'flagship baseline';
  const value = isNum(delta) && delta < 0 ? `cost ${fmtUsd(-delta)} more` : `saved ${fmtUsd(isNum(delta) ? delta : 0)}`;
  return { key: `Cost vs flagship (${baseline})`, value };
}

// Tokens of the held entries recorded within the last 60 s of `nowMs`.
export function recentTokens(entries, nowMs) {
  let tokensIn = 0;
  let tokensOut = 0;
  for (const entry of entries || []) {
    const at = Date.parse(entry?.summary?.ts);
    if (!Number.isFinite(at) || at > nowMs || nowMs - at > 60_000) continue;
    tokensIn += share(entry.tokens_in);
    tokensOut += share(entry.tokens_out);
  }
  return { tokensIn, tokensOut };
}

// The mark of an entry whose usage was not read, and the words of its
// title: the daemon's note with a capital.
export const USAGE_MARK = 'usage not read';
export function usageNoteText(note) {
  if (typeof note !== 'string' || note.trim() === '') return '';
  const text = note.trim();
  return text[0].toUpperCase() + text.slice(1);
}

// The spend answer's tools as rows of text, in the order received (largest
// month first): "$0.42 · 12 req" for today and for the month.
export function toolSpendRows(tools) {
  const cell = (usd, count) => `${fmtUsd(usd)} · ${fmtCount(count)} req`;
  return (Array.isArray(tools) ? tools : []).filter((t) => t && typeof t === 'object').map((t) => ({
    id: typeof t.tool_id === 'string' && t.tool_id !== '' ? t.tool_id : null,
    name: typeof t.tool_name === 'string' ? t.tool_name : null,
    today: cell(t.today_usd, t.today_count),
    month: cell(t.month_usd, t.month_count),
  }));
}
