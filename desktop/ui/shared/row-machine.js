// A tool row's switch: what a flip does, and what the row shows after it.

const FALLBACK_MESSAGE = 'Something went wrong. Try again.';

export function planFlip(toggle) {
  if (toggle === 'on') return { op: 'disconnect', pendingLabel: 'Disconnecting…', disabled: true };
  return { op: 'connect', pendingLabel: 'Connecting…', disabled: true };
}

// result: { ok: true } or { error: the rejected value }.
export function resolveOutcome(op, result) {
  if (result && result.ok === true) return { kind: 'settled', toggle: op === 'connect' ? 'on' : 'off' };
  const error = result && result.error !== undefined && result.error !== null ? result.error : {};
  if (error.code === 'drift') return { kind: 'drift', revert: false };
  return { kind: 'error', revert: true, message: errorMessage(error) };
}

// A refusal of the bridge itself arrives as plain text and is shown as such.
function errorMessage(error) {
  if (typeof error === 'string') return error !== '' ? error : FALLBACK_MESSAGE;
  return typeof error.message === 'string' && error.message !== '' ? error.message : FALLBACK_MESSAGE;
}
