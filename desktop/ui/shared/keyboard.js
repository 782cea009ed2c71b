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
