// How a tool's wiring state is shown: label, dot, switch and action.

const ROWS = {
  routed: { label: 'Connected', tone: 'green', shape: 'filled', toggle: 'on', actionVerb: 'Disconnect', destructive: false },
  unconfigured: { label: 'Ready to connect', tone: 'grey', shape: 'ring', toggle: 'off', actionVerb: 'Connect', destructive: false },
  disconnected: { label: 'Ready to connect', tone: 'grey', shape: 'ring', toggle: 'off', actionVerb: 'Connect', destructive: false },
  drifted: { label: 'Changed outside Vorn', tone: 'amber', shape: 'ring', toggle: null, actionVerb: 'Reapply Vorn', destructive: false },
  orphaned: { label: 'Vorn leftover, tool gone', tone: 'amber', shape: 'ring', toggle: null, actionVerb: 'Remove leftover', destructive: true },
  not_installed: { label: 'Not installed', tone: 'none', shape: 'none', toggle: null, actionVerb: null, destructive: false },
};

// A status arrives as a name ("Routed") or as an object naming it by its
// only member ({ Routed: {} }).
export function normalizeStatus(status) {
  if (typeof status === 'string') return status.toLowerCase();
  if (status !== null && typeof status === 'object' && !Array.isArray(status)) {
    const first = Object.keys(status)[0];
    if (first !== undefined) return first.toLowerCase();
  }
  return 'unconfigured';
}

export function mapStatus(status) {
  const name = normalizeStatus(status);
  const row = Object.hasOwn(ROWS, name) ? ROWS[name] : ROWS.unconfigured;
  return { ...row };
}

// A tool neither detected nor wired is "Not installed", whatever its status says.
export function deriveToolState(wiring) {
  if (!wiring || (!wiring.descriptor && !wiring.receipt)) return { ...ROWS.not_installed };
  return mapStatus(wiring.status);
}
