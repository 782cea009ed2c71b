// Pure rules of the settings view: the record Vorn's service keeps (and the
// copy of it the page keeps while the service is away), the cost cap check,
// the tier hint, the privacy rows, and failures told in the user's words.
import { failureReason, serviceAway } from '../shared/error-text.js';

// The page's copy of the last record the service answered, shown only while
// the service cannot be asked. (The earlier key, vorn.settings.v1, held
// choices that were never saved anywhere; it is not read.)
export const CACHE_KEY = 'vorn.settings.v2';

// The record's defaults, as the service answers them for a new install.
export const DEFAULTS = Object.freeze({
  cost_cap_daily_usd: null,
  default_tier: null,
  tool_tier_overrides: Object.freeze({}),
  tool_data_share: Object.freeze({}),
  telemetry_enabled: false,
  update_channel: 'stable',
});

export const CHANNELS = Object.freeze([
  { id: 'stable', label: 'Stable' },
  { id: 'beta', label: 'Beta — new versions first' },
]);

const isObject = (v) => v != null && typeof v === 'object' && !Array.isArray(v);

// A record as the page uses it: every member present, of its type; anything
// else in what was answered or stored is dropped.
export function normalizeRecord(value) {
  const v = isObject(value) ? value : {};
  const cap = typeof v.cost_cap_daily_usd === 'number' && Number.isFinite(v.cost_cap_daily_usd) ? v.cost_cap_daily_usd : null;
  const map = (m, ok) => Object.fromEntries(Object.entries(isObject(m) ? m : {}).filter(([, x]) => ok(x)));
  return {
    cost_cap_daily_usd: cap,
    default_tier: typeof v.default_tier === 'string' ? v.default_tier : null,
    tool_tier_overrides: map(v.tool_tier_overrides, (x) => typeof x === 'string'),
    tool_data_share: map(v.tool_data_share, (x) => typeof x === 'boolean'),
    telemetry_enabled: v.telemetry_enabled === true,
    update_channel: typeof v.update_channel === 'string' ? v.update_channel : DEFAULTS.update_channel,
  };
}

export function defaults() {
  return normalizeRecord(DEFAULTS);
}

// `storage` is the page's localStorage, or undefined. A missing or unreadable
// copy gives the defaults.
export function loadCache(storage) {
  try {
    const text = storage.getItem(CACHE_KEY);
    return text == null ? defaults() : normalizeRecord(JSON.parse(text));
  } catch {
    return defaults();
  }
}

export function saveCache(storage, record) {
  try {
    storage.setItem(CACHE_KEY, JSON.stringify(record));
  } catch { /* full or unavailable: the copy lives in memory only */ }
}

export const COST_CAP_ERROR = 'Cost cap must be a non-negative number.';

// { value } with a number or null for no cap, or { error }.
export function parseCostCap(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { value: null };
  const n = Number(trimmed);
  if (!Number.isFinite(n) || n < 0) return { error: COST_CAP_ERROR };
  return { value: n };
}

export function costCapSaved(value) {
  return value == null ? 'No daily cost cap.' : `Daily cost cap saved: $${value.toFixed(2)} a day.`;
}

// "00:00": the local time of an instant, as the cap's reset is told.
function localClock(iso) {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return null;
  const two = (n) => String(n).padStart(2, '0');
  return `${two(at.getHours())}:${two(at.getMinutes())}`;
}

// Where today stands against the daily cap, from the menu's `daily_cap`:
// null without a cap (or from a service that does not say).
export function capStanding(standing) {
  if (!standing || typeof standing.cap_usd !== 'number' || typeof standing.spent_usd !== 'number') return null;
  const spent = `$${standing.spent_usd.toFixed(2)}`;
  const cap = `$${standing.cap_usd.toFixed(2)}`;
  const at = localClock(standing.resets_at);
  const reset = at ? ` until ${at}, when the day's spend starts again` : ' until midnight';
  if (standing.reached) {
    return { reached: true, text: `Cap reached: ${spent} spent today of ${cap}. New requests are refused${reset}.` };
  }
  const percent = standing.cap_usd > 0 ? Math.floor((standing.spent_usd / standing.cap_usd) * 100) : 0;
  return { reached: false, text: `Today: ${spent} of ${cap} (${percent}%). Resets at ${at ?? 'midnight'}.` };
}

// The header's title: the product with the version of this copy.
export function versionTitle(version) {
  const text = typeof version === 'string' ? version.trim() : '';
  return text === '' ? 'Vorn' : `Vorn ${text}`;
}

// What this copy does about updates: it installs them itself (a build with a
// release key), or it is updated the way it was installed.
export function updateHint(updatesItself) {
  if (updatesItself === true) {
    return 'Vorn looks for a newer version each time its window opens, and installs one only after checking '
      + 'that it was signed by the Vorn team.';
  }
  if (updatesItself === false) {
    return 'This copy of Vorn does not update itself. It is updated the way it was installed: through your '
      + 'package manager, or by installing a newer release.';
  }
  return 'Check for updates says whether a newer version of Vorn is offered.';
}

export function tierOptionLabel(tier) {
  const label = tier?.label ? String(tier.label) : String(tier?.id ?? '');
  return tier?.label && tier?.description ? `${label} — ${tier.description}` : label;
}

export function currentTierDescription(tiers, tierId) {
  const tier = (tiers || []).find((t) => t?.id === tierId);
  if (!tier) return 'Pick a default tier.';
  if (tier.recommended) return 'Recommended — Vorn picks per request.';
  return tier.description ? String(tier.description) : '';
}

function toolIdOf(entry) {
  const id = entry?.id;
  if (id && typeof id === 'object') return 'value' in id ? String(id.value) : JSON.stringify(id);
  return id == null || id === '' ? '' : String(id);
}

// One row per listed tool with an id or a descriptor, in the daemon's order.
export function privacyRows(tools, share) {
  const rows = [];
  for (const entry of tools || []) {
    const id = toolIdOf(entry);
    if (id === '' && !entry?.descriptor) continue;
    const name = entry?.descriptor?.name || id;
    rows.push({ id, name: String(name), allowed: (share || {})[id] !== false });
  }
  return rows;
}

const text = (value) => (typeof value === 'string' ? value : '');

// A failed change of the start at log-in, in the user's words.
export function loginFailure(err) {
  const message = (text(err?.message) || text(err)).replace(/^autostart: /, '');
  return `Vorn could not change whether it starts when you log in: ${message || 'unknown failure'}`;
}

// What the view says above the settings when the service could not be asked.
export function readFailure(err) {
  if (serviceAway(err)) {
    return "Vorn's service is not running. These are the settings it last had; changes can't be saved until it runs.";
  }
  return `Vorn's service could not give its settings (${text(err?.message) || 'unknown failure'}). `
    + 'These are the settings it last had.';
}

// What a finished reset reports: a warning naming each part that did not
// happen and why, otherwise the plain success.
export function resetToast(summary, failures) {
  const problems = [];
  const failed = Array.isArray(summary?.failed) ? summary.failed : [];
  if (failed.length > 0) {
    problems.push(`could not restore ${failed.map((f) => `${f?.tool}: ${f?.reason}`).join(', ')}`);
  }
  const { clearError, settingsError, loginError } = failures || {};
  if (clearError !== undefined) problems.push(`API key not cleared (${failureReason(clearError)})`);
  if (settingsError !== undefined) problems.push(`settings not reset (${failureReason(settingsError)})`);
  if (loginError !== undefined) problems.push(`start at log-in not turned off (${failureReason(loginError)})`);
  if (problems.length === 0) return { kind: 'ok', text: 'Vorn Desktop reset.' };
  return { kind: 'warn', text: `Reset incomplete: ${problems.join('; ')}` };
}

// A reset that could not begin: the tools are unwired first, and when that
// fails nothing after it is tried.
export function resetFailure(err) {
  return `Vorn Desktop could not be reset: ${failureReason(err)}`;
}

// Set-up (the wizard's window) that could not be opened again.
export function setUpFailure(err) {
  return `Set-up could not be opened: ${failureReason(err)}`;
}
