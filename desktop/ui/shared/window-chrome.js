// Makes a page's own title bar work in a window without native decorations:
// the bar and its title drag the window (through the bridge's drag-region
// marker), the three dots close, minimise and zoom it.
import { currentWindow } from './bridge-call.js';
import { formatErr } from './error-text.js';

const DOTS = [
  ['.light.r', 'Close window', 'close'],
  ['.light.y', 'Minimize window', 'minimize'],
  ['.light.g', 'Zoom window', 'toggleMaximize'],
];

// The bridge is looked up when a dot acts, not when the page loads.
function act(action) {
  const current = currentWindow();
  if (current && typeof current[action] === 'function') {
    // A refusal is final: no repeat, no fallback.
    Promise.resolve(current[action]()).catch((error) => console.error(`window ${action} refused:`, formatErr(error)));
  } else if (action === 'close') {
    window.close();
  }
}

// What the close dot does, for a page's own close key.
export function closeCurrentWindow() {
  act('close');
}

function wireDot(dot, label, action) {
  dot.setAttribute('role', 'button');
  dot.setAttribute('tabindex', '0');
  dot.setAttribute('aria-label', label);
  dot.removeAttribute('aria-hidden');
  dot.classList.add('light--interactive');
  dot.addEventListener('mousedown', (e) => e.stopPropagation());
  dot.addEventListener('click', (e) => {
    e.stopPropagation();
    act(action);
  });
  dot.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    act(action);
  });
}

// Wires the page's .titlebar, if it has one; call once the document is parsed.
export function wireTitleBar() {
  const bar = document.querySelector('.titlebar');
  if (!bar) return;
  bar.setAttribute('data-drag-region', '');
  for (const part of bar.querySelectorAll('.title, .step-counter')) part.setAttribute('data-drag-region', '');
  const lights = bar.querySelector('.lights');
  if (lights) lights.removeAttribute('aria-hidden');
  for (const [selector, label, action] of DOTS) {
    const dot = bar.querySelector(selector);
    if (dot) wireDot(dot, label, action);
  }
}
