// Which tools a bulk action touches. Pure: both take the list as it arrived.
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
