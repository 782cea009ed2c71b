// Pure rules of the settings view: the locally stored choices, the cost cap
// check, the tier hint and the privacy rows.

export const STORAGE_KEY = 'vorn.settings.v1';

export const DEFAULTS = Object.freeze({
  default_tier: 'vorn-auto',
  cost_cap_usd: null,
  launch_at_login: true,
  telemetry_enabled: false,
  tool_data_share: Object.freeze({}),
});

export const FALLBACK_TIERS = Object.freeze([
  { id: 'vorn-auto', label: 'Pathfinder', description: 'Vorn picks per request', recommended: true },
  { id: 'vorn-fast', label: 'Quick Track', description: 'Fastest + cheapest', recommended: false },
  { id: 'vorn-standard', label: 'Steady Hand', description: 'Balanced cost/quality', recommended: false },
  { id: 'vorn-reasoning', label: 'Long Mind', description: 'Best quality, slower', recommended: false },
]);

export const TOOL_NAMES = Object.freeze({
  codex: 'Codex CLI',
  cursor: 'Cursor',
  'claude-code': 'Claude Code',
  cline: 'Cline',
  continue: 'Continue',
  aider: 'Aider',
  opencode: 'opencode',
  'roo-code': 'Roo Code',
  'claude-desktop': 'Claude Desktop',
});

export function defaults() {
  return { ...DEFAULTS, tool_data_share: {} };
}

// `storage` is the page's localStorage, or a getter that may throw.
export function loadLocal(storage) {
  try {
    const text = storage.getItem(STORAGE_KEY);
    if (text == null) return defaults();
    const stored = JSON.parse(text);
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return defaults();
    const share = stored.tool_data_share && typeof stored.tool_data_share === 'object'
      ? { ...stored.tool_data_share } : {};
    return { ...defaults(), ...stored, tool_data_share: share };
  } catch {
    return defaults();
  }
}

export function saveLocal(storage, state) {
  try {
    storage.setItem(STORAGE_KEY, JSON.stringify(state));
  } catch { /* full or unavailable: the choice lives in memory only */ }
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
    const name = entry?.descriptor?.name || TOOL_NAMES[id] || id;
    rows.push({ id, name: String(name), allowed: (share || {})[id] !== false });
  }
  return rows;
}

// What a finished reset reports: a warning when a tool was not restored or
// the key could not be cleared, otherwise the plain success.
export function resetToast(summary, clearError, formatErr) {
  const problems = [];
  const failed = Array.isArray(summary?.failed) ? summary.failed : [];
  if (failed.length > 0) {
    problems.push(`could not restore ${failed.map((f) => `${f?.tool}: ${f?.reason}`).join(', ')}`);
  }
  if (clearError !== undefined) problems.push(`API key not cleared (${formatErr(clearError)})`);
  if (problems.length === 0) return { kind: 'ok', text: 'Vorn Desktop reset.' };
  return { kind: 'warn', text: `Reset incomplete: ${problems.join('; ')}` };
}
