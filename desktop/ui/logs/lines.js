// Pure rules of the logs view: level filter and search, local dates and
// times, the copied text and the status line.

export const LEVEL_ORDER = Object.freeze({ TRACE: 0, DEBUG: 1, INFO: 2, WARN: 3, ERROR: 4 });
export const KNOWN_LEVELS = Object.freeze(Object.keys(LEVEL_ORDER));
export const MONTHS = Object.freeze(['January', 'February', 'March', 'April', 'May', 'June', 'July',
  'August', 'September', 'October', 'November', 'December']);

const pad2 = (n) => String(n).padStart(2, '0');
const upper = (v) => (v == null ? '' : String(v).toUpperCase());

function readTs(ts) {
  if (typeof ts !== 'string' || ts === '') return null;
  const d = new Date(ts);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function timeCell(ts) {
  if (ts == null) return '';
  const d = readTs(ts);
  if (!d) return String(ts);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

export function dateKey(ts) {
  const d = readTs(ts);
  if (!d) return '';
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function dateLabel(ts) {
  const d = readTs(ts);
  return d ? `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}` : '';
}

// A level usable in a class or data attribute: a known level or nothing.
export function levelClass(level) {
  const u = upper(level);
  return KNOWN_LEVELS.includes(u) ? u : '';
}

export function filterLines(lines, levelChoice, search) {
  const min = levelChoice === 'ALL' || !(levelChoice in LEVEL_ORDER) ? null : LEVEL_ORDER[levelChoice];
  const query = String(search || '').trim().toLowerCase();
  return (lines || []).filter((line) => {
    if (min != null) {
      const rank = LEVEL_ORDER[upper(line?.level)];
      if (rank === undefined || rank < min) return false;
    }
    if (query === '') return true;
    const hay = `${line?.message ?? ''} ${upper(line?.level)} ${line?.ts ?? ''}`.toLowerCase();
    return hay.includes(query);
  });
}

// Rows in held order; a divider before each line whose date differs from the
// last divider drawn. Unreadable stamps neither get nor reset a divider.
export function layoutRows(lines) {
  const rows = [];
  let lastKey = '';
  for (const line of lines) {
    const key = dateKey(line?.ts);
    if (key !== '' && key !== lastKey) {
      rows.push({ kind: 'divider', label: dateLabel(line.ts) });
      lastKey = key;
    }
    rows.push({ kind: 'line', line });
  }
  return rows;
}

export function copyText(lines) {
  return lines.map((l) => `${l?.ts ?? ''} ${String(l?.level ?? '?').padEnd(5, ' ')} ${l?.message ?? ''}`)
    .join('\n');
}

export function statusText({ shown, total, truncated, failed }) {
  let text = `Showing ${shown} of ${total}`;
  if (truncated) text += ' · older lines truncated';
  if (failed && total > 0) text += ' · last refresh failed';
  return text;
}

export function lineCount(choice) {
  const n = Number(choice);
  return Number.isFinite(n) && n > 0 ? n : 100;
}

export function isNearBottom(scrollTop, clientHeight, scrollHeight) {
  return scrollTop + clientHeight >= scrollHeight - 16;
}
