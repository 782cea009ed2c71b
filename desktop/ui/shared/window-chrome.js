// A page closes its own window (the wizard at Escape) through the bridge.
// The window's frame, title and buttons are the system's: no page draws
// any.
import { currentWindow } from './bridge-call.js';
import { formatErr } from './error-text.js';

// The bridge is looked up when the page asks, not when it loads. A refusal
// is final: no repeat, no fallback; without a bridge the page closes itself.
export function closeCurrentWindow() {
  const current = currentWindow();
  if (current && typeof current.close === 'function') {
    Promise.resolve(current.close()).catch((error) => console.error('window close refused:', formatErr(error)));
  } else {
    window.close();
  }
}
