// A tool row's switch: what a flip does, and what the row shows after it.
import { userMessage } from './error-text.js';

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
  // A refusal of the bridge itself arrives as plain text and is shown as such.
  return { kind: 'error', revert: true, message: userMessage(error, FALLBACK_MESSAGE) };
}
