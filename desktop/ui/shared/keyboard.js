// Keys and focus as every page handles them. Keys are recognised as WebKitGTK
// sends them as well as Chromium: under X11 Shift+Tab is the keysym
// ISO_Left_Tab, which WebKitGTK gives the key "Unidentified", with the code
// "Tab" and the keyCode 9, so the key alone would miss it.

export function isTab(e) {
  return e?.key === 'Tab' || e?.code === 'Tab' || e?.keyCode === 9;
}

export function isEscape(e) {
  return e?.key === 'Escape' || e?.key === 'Esc' || e?.code === 'Escape' || e?.keyCode === 27;
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), '
  + 'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The controls in `root` that Tab stops at, in document order: enabled,
// shown and not inert.
export function focusStops(root) {
  if (!root) return [];
  return [...root.querySelectorAll(FOCUSABLE)]
    .filter((node) => node.getClientRects().length > 0 && !node.closest('[inert]'));
}

// Focuses the control `root` names (data-autofocus), else its first stop;
// false when it has none.
export function focusFirst(root) {
  const stops = focusStops(root);
  const named = stops.find((node) => node.hasAttribute('data-autofocus'));
  const target = named ?? stops[0];
  if (!target) return false;
  target.focus();
  return document.activeElement === target;
}

// Nothing has the focus: the document holds it, or the element that held it
// is gone or hidden.
export function focusIsLost() {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement
    || !active.isConnected || active.getClientRects().length === 0;
}

// For a keydown inside a modal part of the page: Tab past the last control
// of `container` comes back to its first, Shift+Tab past the first to its
// last, and a Tab from outside it goes in; between, the browser moves the
// focus. With no control inside, the focus stays on `container`.
export function keepTabInside(e, container) {
  if (!isTab(e) || !container) return;
  const stops = focusStops(container);
  const active = document.activeElement;
  const inside = container.contains(active) && active !== container;
  let target = null;
  if (stops.length === 0) target = container;
  else if (e.shiftKey && (!inside || active === stops[0])) target = stops.at(-1);
  else if (!e.shiftKey && (!inside || active === stops.at(-1))) target = stops[0];
  if (!target) return;
  e.preventDefault();
  target.focus();
}

// Where an arrow key, Home or End moves within `count` items from `index`
// (-1: none has the focus yet); null for any other key. With `wrap`, past
// the last item comes the first and before the first the last.
export function stepIndex(e, index, count, { wrap = false } = {}) {
  if (count === 0) return null;
  const last = count - 1;
  switch (e?.key) {
    case 'ArrowDown': return index < last ? index + 1 : (wrap ? 0 : last);
    case 'ArrowUp': return index > 0 ? index - 1 : (wrap || index < 0 ? last : 0);
    case 'Home': return 0;
    case 'End': return last;
    default: return null;
  }
}

// Tab past the window's last control comes to its first, Shift+Tab past the
// first to its last, so no press leaves the page for nothing. A part of the
// page that holds the Tab key itself (a sheet, a menu) has handled it by
// then; a modal dialog keeps it inside. Installed once per page.
let tabWraps = false;
export function wrapTabAtWindowEdges() {
  if (tabWraps) return;
  tabWraps = true;
  window.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !isTab(e)) return;
    keepTabInside(e, document.querySelector('dialog[open]:modal') ?? document.body);
  });
}

// Runs `work` with `control` disabled. Disabling takes the focus from a
// control; when it had it and nothing took it meanwhile, it has it again
// once enabled.
export async function whileDisabled(control, work) {
  const had = document.activeElement === control;
  control.disabled = true;
  try {
    return await work();
  } finally {
    control.disabled = false;
    if (had && control.isConnected && (focusIsLost() || document.activeElement === control)) control.focus();
  }
}

// Redraws with `draw`, which replaces controls with new ones; the control
// that had the focus is looked up again among the new ones (its key from
// `keyOf`, null for one that is not redrawn; `find` answers the new one, or
// a neighbour when it went) and has the focus again.
export function redrawKeepingFocus(draw, keyOf, find) {
  const key = focusIsLost() ? null : keyOf(document.activeElement);
  draw();
  if (key === null || key === undefined || !focusIsLost()) return;
  find(key)?.focus();
}
