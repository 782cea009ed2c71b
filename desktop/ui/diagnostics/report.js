// Pure rules of the diagnostics view: formats, the System rows, the tool
// pills, the recent errors and the routing-preview request.

export const TONE_GLYPH = Object.freeze({ ok: '●', warn: '⚠', err: '✗', idle: '○' });
export const ERROR_LEVEL_CLASSES = Object.freeze(['error', 'err', 'warn', 'warning', 'info', 'debug', 'trace']);

export function toneOf(tone) {
  return Object.hasOwn(TONE_GLYPH, tone) ? tone : 'idle';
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

export function stampTime(ts) {
  if (ts == null || ts === '') return '—';
  const text = String(ts);
  const t = text.indexOf('T');
  if (t < 0) return text;
  const rest = text.slice(t + 1);
  const cut = rest.search(/[Z+-]/);
  return cut < 0 ? rest : rest.slice(0, cut);
}

export function fmtUsd(value) {
  if (typeof value !== 'number' || Number.isNaN(value)) return '—';
  if (value < 0.0001) return '<$0.0001';
  if (value < 0.01) return `$${value.toFixed(5)}`;
  if (value < 1) return `$${value.toFixed(4)}`;
  return `$${value.toFixed(3)}`;
}

function tlsText(valid) {
  if (valid == null) return 'TLS: unchecked';
  return valid ? 'TLS valid' : 'TLS invalid';
}

export function systemRows(report) {
  const r = report || {};
  const tools = Array.isArray(r.tools_health) ? r.tools_health : [];
  const errors = Array.isArray(r.recent_errors) ? r.recent_errors : [];
  const wired = tools.filter((t) => t?.wired).length;
  const drifted = tools.filter((t) => t?.drift_detected).length;
  const latency = r.upstream_latency_ms == null ? '—' : `${r.upstream_latency_ms}ms`;

  let manifestText = 'No tools wired';
  if (tools.length > 0) {
    manifestText = `${wired} of ${tools.length} wired`;
    if (drifted > 0) manifestText += ` · ${drifted} drifted`;
  }
  let manifestTone = 'ok';
  if (wired === 0) manifestTone = 'idle';
  else if (drifted > 0) manifestTone = 'warn';

  return [
    { name: 'Daemon', tone: Number(r.daemon_uptime_secs) > 0 ? 'ok' : 'warn',
      text: `Running · uptime ${fmtUptime(r.daemon_uptime_secs)}` },
    { name: 'Vorn API', tone: r.upstream_reachable ? 'ok' : 'err',
      text: r.upstream_reachable
        ? `Reachable · ${latency} · ${tlsText(r.upstream_tls_valid)}`
        : `Unreachable · ${tlsText(r.upstream_tls_valid)}` },
    { name: 'Manifest', tone: manifestTone, text: manifestText },
    { name: 'Recent activity', tone: errors.length === 0 ? 'ok' : 'warn',
      text: errors.length === 0 ? 'No errors in window'
        : `${errors.length} ${errors.length === 1 ? 'error' : 'errors'} in window` },
    historyRow(r.history_problem),
  ];
}

// "history not saved: <reason>" is an error; a damaged file set aside (the
// history goes on in a fresh one) a warning; none, saved.
export function historyRow(problem) {
  if (problem == null || problem === '') return { name: 'History', tone: 'ok', text: 'Saved' };
  const text = String(problem);
  return { name: 'History', tone: text.startsWith('history not saved') ? 'err' : 'warn', text };
}

export function toolPill(row) {
  const outcome = row?.last_request_outcome;
  if (row?.drift_detected) {
    return { tone: 'warn', text: `drift · last ${stampTime(row.last_request_ts)}${outcome ? ` ${outcome}` : ''}` };
  }
  if (!row?.wired) return { tone: 'err', text: 'not wired' };
  if (outcome != null && outcome !== '') {
    return { tone: /^ok/i.test(String(outcome)) ? 'ok' : 'err',
      text: `last ${stampTime(row.last_request_ts)} · ${outcome}` };
  }
  return { tone: 'ok', text: 'wired · no traffic this session' };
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
    text: `Vorn's local service ended ${times} in a short while, so it is not started again by itself. `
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
