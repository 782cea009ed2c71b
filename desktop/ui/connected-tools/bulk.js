// Bulk actions: which tools they touch (from the list as it arrived) and what
// their outcome says. Pure.
import { deriveToolState, normalizeStatus } from '../shared/status.js';

// Ids of the tools a "Connect all" can connect: installed and not wired.
export function selectDetected(tools) {
  return (Array.isArray(tools) ? tools : [])
    .filter((t) => deriveToolState(t).toggle === 'off')
    .map((t) => t.id);
}

// A reset restores the file saved before Vorn connected, so drifted tools lose
// the user's later edits: they are listed apart so the sheet can warn.
export function partitionForReset(tools) {
  const clean = [];
  const warnEdited = [];
  for (const t of Array.isArray(tools) ? tools : []) {
    (normalizeStatus(t?.status) === 'drifted' ? warnEdited : clean).push(t.id);
  }
  return { clean, warnEdited };
}

const plural = (n, one, many) => (n === 1 ? one : many);

export function connectAllToast(succeeded, failed) {
  if (failed === 0) return { tone: 'ok', text: `Connected ${succeeded} ${plural(succeeded, 'tool', 'tools')}.` };
  return { tone: 'warn', text: `Connected ${succeeded}, ${failed} failed.` };
}

// Labels each listed tool from the reset's answer. A tool the daemon names in
// neither list is "No change", never "Restored".
export function resetOutcome(listedIds, summary) {
  const idOf = (e) => (typeof e === 'string' ? e : e?.tool ?? e?.id);
  const restoredSet = new Set((summary?.disconnected ?? []).map(idOf));
  const failedSet = new Set((summary?.failed ?? []).map(idOf));
  const labels = new Map();
  let restored = 0;
  let unchanged = 0;
  for (const id of listedIds) {
    if (failedSet.has(id)) labels.set(id, 'Failed');
    else if (restoredSet.has(id)) { labels.set(id, 'Restored'); restored += 1; }
    else { labels.set(id, 'No change'); unchanged += 1; }
  }
  const failed = failedSet.size;
  let toast;
  if (failed === 0 && unchanged === 0) {
    toast = { tone: 'ok', text: `Disconnected ${restored} ${plural(restored, 'tool', 'tools')}.` };
  } else {
    const parts = [];
    if (restored) parts.push(`${restored} disconnected`);
    if (failed) parts.push(`${failed} failed`);
    if (unchanged) parts.push(`${unchanged} unchanged`);
    toast = { tone: failed ? 'warn' : 'info', text: `Done: ${parts.join(', ')}.` };
  }
  return { labels, restored, failed, unchanged, done: failed === 0 && unchanged === 0, toast };
}
