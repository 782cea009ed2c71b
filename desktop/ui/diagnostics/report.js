// Pure rules of the diagnostics view: formats, the System rows, the tool
// pills, the recent errors and the routing-preview request.
import { tilde } from '../shared/tilde.js';
import { tierLabel, tierList } from '../shared/tier-names.js';

// Each tone's mark, drawn as a line icon (SVG path data on a 24-unit box),
// so no mark depends on a font having the glyph.
export const TONE_ICON = Object.freeze({
  ok: Object.freeze(['M20 6 9 17l-5-5']),
  warn: Object.freeze(['M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z', 'M12 9v4',
    'M12 17h.01']),
  err: Object.freeze(['M18 6 6 18', 'M6 6l12 12']),
  idle: Object.freeze(['M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18z']),
});
export const ERROR_LEVEL_CLASSES = Object.freeze(['error', 'err', 'warn', 'warning', 'info', 'debug', 'trace']);

export function toneOf(tone) {
  return Object.hasOwn(TONE_ICON, tone) ? tone : 'idle';
}

export function fmtUptime(secs) {
  if (secs == null) return '—';
  const n = Number(secs);
  if (!Number.isFinite(n)) return '—';
  const s = Math.max(0, Math.floor(n));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d > 0) return `${d}d ${h}h ${m}m`;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m`;
  return `${s}s`;
}

const pad2 = (n) => String(n).padStart(2, '0');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// A time the daemon wrote, in this computer's time to the second
// ("16:49:51"), with its day before it when that is not `now`'s
// ("9 Mar 16:49:51"); text that is no time is shown as it came.
export function stampTime(ts, now = new Date()) {
  if (ts == null || ts === '') return '—';
  const text = String(ts);
  const at = new Date(text);
  if (!/^\d{4}-\d\d-\d\dT/.test(text) || Number.isNaN(at.getTime())) return text;
  const clock = `${pad2(at.getHours())}:${pad2(at.getMinutes())}:${pad2(at.getSeconds())}`;
  const sameDay = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth()
    && at.getDate() === now.getDate();
  return sameDay ? clock : `${at.getDate()} ${MONTHS[at.getMonth()]} ${clock}`;
}

export function fmtUsd(value) {
  if (typeof value !== 'number' || Number.isNaN(value)) return '—';
  if (value < 0.0001) return '<$0.0001';
  if (value < 0.01) return `$${value.toFixed(5)}`;
  if (value < 1) return `$${value.toFixed(4)}`;
  return `$${value.toFixed(3)}`;
}

function tlsText(valid) {
  if (valid == null) return 'security not checked';
  return valid ? 'secure connection' : 'connection not secure';
}

export function systemRows(report) {
  const r = report || {};
  // Out of the tools installed here (every row, from a daemon that does not say).
  const tools = (Array.isArray(r.tools_health) ? r.tools_health : []).filter((t) => t?.installed !== false);
  const errors = Array.isArray(r.recent_errors) ? r.recent_errors : [];
  const wired = tools.filter((t) => t?.wired).length;
  const drifted = tools.filter((t) => t?.drift_detected).length;
  const latency = r.upstream_latency_ms == null ? '—' : `${r.upstream_latency_ms}ms`;

  let manifestText = 'No tools wired';
  if (tools.length > 0) {
    manifestText = `${wired} of ${tools.length} wired`;
    if (drifted > 0) manifestText += ` · ${drifted} changed outside Vorn`;
  }
  let manifestTone = 'ok';
  if (wired === 0) manifestTone = 'idle';
  else if (drifted > 0) manifestTone = 'warn';

  return [
    { name: "Vorn's service", tone: Number(r.daemon_uptime_secs) > 0 ? 'ok' : 'warn',
      text: `Running · for ${fmtUptime(r.daemon_uptime_secs)}` },
    { name: 'Vorn online', tone: r.upstream_reachable ? 'ok' : 'err',
      text: r.upstream_reachable
        ? `Reachable · ${latency} · ${tlsText(r.upstream_tls_valid)}`
        : `Unreachable · ${tlsText(r.upstream_tls_valid)}` },
    { name: 'Tools', tone: manifestTone, text: manifestText },
    { name: 'Recent activity', tone: errors.length === 0 ? 'ok' : 'warn',
      text: errors.length === 0 ? 'No recent errors'
        : `${errors.length} recent ${errors.length === 1 ? 'error' : 'errors'}` },
    historyRow(r.history_problem),
    ...shellExportsRows(r.edited_shell_exports),
  ];
}

// A shell start-up file that still exports an OpenAI base and key for an
// earlier Vorn: edited since, so Vorn left it; every program reads them.
export function shellExportsRows(files) {
  const list = (Array.isArray(files) ? files : []).map(tilde).filter((f) => f !== '');
  if (list.length === 0) return [];
  return [{ name: 'Shell start-up', tone: 'warn',
    text: `${list.join(', ')} still ${list.length === 1 ? 'sets' : 'set'} OPENAI_API_BASE and OPENAI_API_KEY `
      + 'for every program, from an earlier Vorn. Remove the lines between the vorn-managed markers.' }];
}

// "history not saved: <reason>" is an error; a damaged file set aside (the
// history goes on in a fresh one) a warning; none, saved.
export function historyRow(problem) {
  if (problem == null || problem === '') return { name: 'History', tone: 'ok', text: 'Saved' };
  const text = String(problem);
  return { name: 'History', tone: text.startsWith('history not saved') ? 'err' : 'warn', text };
}

// The tool's name as Vorn knows it; the id from a daemon that does not say.
export function toolName(row) {
  const name = typeof row?.name === 'string' && row.name !== '' ? row.name : row?.tool;
  return String(name ?? '');
}

// A request's outcome as the daemon words it ("ok", "error: status 429",
// "error: <message>"), in the user's words.
export function outcomeText(outcome) {
  const text = String(outcome ?? '').trim();
  if (/^ok\b/i.test(text)) return 'answered';
  const status = /^error: status (\d+)$/.exec(text);
  if (status) return `failed (${status[1]})`;
  return text.startsWith('error: ') ? `failed: ${text.slice('error: '.length)}` : text;
}

export function toolPill(row, now = new Date()) {
  const outcome = row?.last_request_outcome;
  const last = () => `last request ${stampTime(row.last_request_ts, now)}`;
  if (row?.drift_detected) {
    return { tone: 'warn', text: `changed outside Vorn${row.last_request_ts ? ` · ${last()}` : ''}` };
  }
  if (!row?.wired) {
    // Installed or not is a plain fact, not a fault.
    if (row?.installed === false) return { tone: 'idle', text: 'not installed' };
    return { tone: 'idle', text: row?.installed === true ? 'installed, not wired' : 'not wired' };
  }
  if (outcome != null && outcome !== '') {
    return { tone: /^ok/i.test(String(outcome)) ? 'ok' : 'err', text: `${last()} · ${outcomeText(outcome)}` };
  }
  return { tone: 'ok', text: 'wired · no requests yet' };
}

// The newest 20, newest first.
export function recentErrors(errors) {
  const list = Array.isArray(errors) ? errors : [];
  return list.slice(-20).reverse();
}

// Lower-case level for class names, only from the known set.
export function errorLevelClass(level) {
  const l = String(level ?? '').toLowerCase();
  return ERROR_LEVEL_CLASSES.includes(l) ? l : 'other';
}

// What the Diagnostics page says of the daemon the desktop keeps running:
// nothing while it runs or comes back; when the desktop gave up on it, how
// often it ended and its last lines.
export function serviceNotice(report) {
  if (report?.state !== 'keeps_stopping') return null;
  const ends = Number(report.recent_ends);
  const lines = Array.isArray(report.last_lines) ? report.last_lines.map((line) => String(line ?? '')) : [];
  const times = Number.isFinite(ends) && ends > 0 ? `${ends} times` : 'repeatedly';
  return {
    text: `Vorn's service ended ${times} in a short while, so it is not started again by itself. `
      + 'Tools wired to Vorn cannot reach it until it runs.',
    lines: lines.length > 0 ? lines.join('\n') : '(it wrote nothing)',
  };
}

export function previewRequest(prompt, system, tier) {
  const p = String(prompt ?? '').trim();
  if (p === '') return null;
  const s = String(system ?? '').trim();
  return { prompt: p, system_prompt: s === '' ? null : s, tier_hint: tier ? String(tier) : null };
}

// A tier by the name the service's list (`tiers`) gives it, as the rest of
// Vorn shows it.
export function tierName(tier, tiers) {
  if (tier == null || tier === '') return '—';
  return tierLabel(tiers, tier);
}

// The routing preview's tier hints: none (Vorn picks), then each tier the
// service lists, by its name.
export function tierHintOptions(tiers) {
  return [{ value: '', label: 'Auto · let Vorn pick' },
    ...tierList(tiers).map((t) => ({ value: t.id, label: tierLabel(tiers, t.id) }))];
}

export function classifierText(preview) {
  if (!preview?.classifier_category) return '—';
  const c = preview.classifier_confidence;
  return typeof c === 'number' && Number.isFinite(c)
    ? `${preview.classifier_category} · ${Math.round(c * 100)}%`
    : String(preview.classifier_category);
}

// Lines that point a terminal's AI tools at the daemon. Clients append
// "/v1/messages" to the Anthropic base themselves, so it carries no "/v1".
export const TERMINAL_LINES = Object.freeze([
  '# Reproduce a tool call under Vorn:',
  'export OPENAI_BASE_URL=http://127.0.0.1:7878/v1',
  'export ANTHROPIC_BASE_URL=http://127.0.0.1:7878',
  'export VORN_PROXY=http://127.0.0.1:7878',
  '# (requests go upstream with your Vorn key; the tool\'s own key is replaced)',
]);
