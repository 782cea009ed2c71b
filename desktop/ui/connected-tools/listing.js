// How the tools list reads: the order of the rows, their names and config
// locations, the counts and the lines above and below the table. Pure.
import { deriveToolState, normalizeStatus } from '../shared/status.js';
import { compareToolIds } from '../shared/tool-order.js';
import { tilde } from '../shared/tilde.js';
import { afterConnect, filesSentence } from '../shared/after-connect.js';
import { failureReason } from '../shared/error-text.js';
import { UNCHOSEN_TIER, tierLabel, tierList } from '../shared/tier-names.js';

export const SORT_ORDER = Object.freeze({
  routed: 0, drifted: 1, orphaned: 2, unconfigured: 3, disconnected: 4,
});

// The group comes from the daemon's status, not the derived state, so a
// "Not installed" orphan still sorts with the orphans.
export function sortGroup(tool) {
  const group = SORT_ORDER[normalizeStatus(tool?.status)];
  return group === undefined ? 5 : group;
}

export function sortTools(tools) {
  return [...(Array.isArray(tools) ? tools : [])].sort(
    (a, b) => sortGroup(a) - sortGroup(b) || compareToolIds(a?.id, b?.id));
}

export function displayName(tool) {
  return tool?.descriptor?.name || tool?.id || 'Unknown tool';
}

export function configLocation(tool) {
  const path = tool?.receipt?.config_path || tool?.descriptor?.config_path;
  return path ? tilde(path) : '\u2013';
}

// What a row says of the tool's files: every file the wiring changed while
// the tool is wired, the files a disconnect in this view put back (`restored`)
// until it is wired again, else where its configuration is. And the line
// to type where the tool needs one.
export function rowFiles(tool, restored) {
  const wired = deriveToolState(tool).toggle === 'on';
  const changed = wired ? filesSentence('Changed', tool?.receipt?.changed_files) : '';
  const putBack = !wired ? filesSentence('Put back', restored) : '';
  return {
    text: changed || putBack || configLocation(tool),
    type: wired ? afterConnect(tool?.id)?.type ?? null : null,
  };
}

export function countTools(tools) {
  const counts = { connected: 0, attention: 0, ready: 0 };
  for (const t of Array.isArray(tools) ? tools : []) {
    const s = deriveToolState(t);
    if (s.toggle === 'on') counts.connected += 1;
    else if (s.toggle === 'off') counts.ready += 1;
    if (s.tone === 'amber') counts.attention += 1;
  }
  return counts;
}

// The summary line as parts, each drawn after a dot of its tone.
export function summaryParts({ connected, attention, ready }) {
  const parts = [{ tone: 'green', text: `${connected} connected` }];
  if (attention >= 1) {
    parts.push({ tone: 'amber', text: `${attention} ${attention === 1 ? 'needs' : 'need'} attention` });
  }
  if (ready >= 1) parts.push({ tone: 'grey', text: `${ready} ready to connect` });
  return parts;
}

// The value line around its bold count.
export function valueLine(n) {
  return n === 1
    ? ['Routing through Vorn. ', '1', ' tool is connected.']
    : ['Routing through Vorn. ', String(n), ' tools are connected.'];
}

export function zeroSubLine(n) {
  const lead = 'Vorn routes your AI coding tools to the right model at the right price. ';
  if (n < 1) return `${lead}No tools detected yet. Install one, and it shows up here.`;
  return `${lead}It found ${n} on this machine. Connect ${n === 1 ? 'it' : 'them'} to start routing.`;
}

// The tools view's wording of the shared error text.
export function fmtErr(err) {
  return err === null || err === undefined ? 'Unknown error' : failureReason(err);
}

// A wired tool's tier choices in its row menu: the default first, then each
// tier; the one the stored settings give the tool is checked. `tier` is what
// set_tool_tier_override is sent (null: follow the default).
// While none is chosen, "the default" is the tier requests keep.
export function tierChoices(tiers, settings, toolId) {
  const list = tierList(tiers);
  const override = settings?.tool_tier_overrides?.[toolId] ?? null;
  const fallback = tierLabel(list, settings?.default_tier ?? UNCHOSEN_TIER);
  return [
    { tier: null, label: `Default (${fallback})`, checked: override === null },
    ...list.map((t) => ({ tier: t.id, label: tierLabel(list, t.id), checked: override === t.id })),
  ];
}

// What a chosen tier is told as.
export function tierChosenText(name, tier, tiers, settings) {
  if (tier === null) {
    return `${name} now follows the default tier (${tierLabel(tiers, settings?.default_tier ?? UNCHOSEN_TIER)}).`;
  }
  return `${name} now uses ${tierLabel(tiers, tier)}.`;
}

// The row menu's items as the tool's derived state allows them: a tool that
// is not connected can be connected; only one Vorn wired can be reapplied,
// given a tier (while it routes) or disconnected.
export function rowMenuItems(state) {
  if (state?.toggle === 'off') return ['connect', 'open'];
  return ['reapply', 'open', 'tiers', 'separator', 'disconnect'];
}
