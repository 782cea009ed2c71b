// The one way pages reach the desktop bridge (window.__vornBridge, installed
// by the desktop, or by dev-bridge.js in a plain browser). It is looked up at
// every call. A page opened without the desktop gets one clear refusal
// instead of a crash.
export const NO_BRIDGE_MESSAGE =
  'page bridge unavailable: open this window from the Vorn app, not a browser';

export function bridge() {
  return globalThis.__vornBridge;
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
// registration, gives one that does nothing and is told to `refused`.
export async function listen(event, handler, refused = () => {}) {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') {
    refused(new Error(NO_BRIDGE_MESSAGE));
    return () => {};
  }
  try {
    const off = await b.listen(event, handler);
    return typeof off === 'function' ? off : () => {};
  } catch (err) {
    refused(err);
    return () => {};
  }
}

export function currentWindow() {
  const b = bridge();
  return b && b.window ? b.window : null;
}

// The desktop's version text; '' without a bridge or when it is refused.
export async function appVersion() {
  const app = bridge()?.app;
  if (!app || typeof app.getVersion !== 'function') return '';
  try {
    const version = await app.getVersion();
    return version == null ? '' : String(version);
  } catch {
    return '';
  }
}
