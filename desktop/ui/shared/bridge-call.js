// Direct command calls for the views that do not repeat a command: a page
// opened without the desktop gets one clear refusal instead of a crash.
export const NO_BRIDGE_MESSAGE =
  'page bridge unavailable: open this window from the Vorn app, not a browser';

export function bridge() {
  return typeof window !== 'undefined' ? window.__vornBridge : undefined;
}

export function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return Promise.reject(new Error(NO_BRIDGE_MESSAGE));
  try {
    return Promise.resolve(b.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Resolves to an unlisten function; a bridge without events, or a refused
// registration, gives one that does nothing.
export async function listen(event, handler) {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') return () => {};
  try {
    const off = await b.listen(event, handler);
    return typeof off === 'function' ? off : () => {};
  } catch {
    return () => {};
  }
}

export function currentWindow() {
  const b = bridge();
  return b && b.window ? b.window : null;
}
