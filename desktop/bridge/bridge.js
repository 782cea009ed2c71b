// Page side of the desktop bridge. The desktop injects this file into every
// page of vorn-ui://app as a document-start user script of the top frame; it
// is not one of the served assets.
//
// Each call is one JSON text posted to the script-message handler "vornBridge"
// (webkit.messageHandlers.vornBridge.postMessage answers a promise of the
// reply text {"ok":true,"value":…} or {"ok":false,"error":…}):
//
//   {"kind":"invoke","cmd":NAME,"args":{…}}             a command of the desktop
//   {"kind":"op","op":"listen","args":{"event":NAME}}    this view hears NAME from now on
//   {"kind":"op","op":"unlisten","args":{"event":NAME}}  this view no longer hears NAME
//   {"kind":"op","op":"close","args":{}}                 close this window
//   {"kind":"op","op":"minimize","args":{}}              iconify this window
//   {"kind":"op","op":"toggle_maximize","args":{}}       maximise or restore this window
//   {"kind":"op","op":"start_dragging","args":{}}        move the window with the held button
//   {"kind":"op","op":"get_version","args":{}}           answers the version text
//
// "listen" is sent when the first handler of an event is added and "unlisten"
// when the last one is removed. The desktop delivers an event to a listening
// view by evaluating window.__vornBridge._dispatch({event, payload}).
//
// A rejected promise carries the error exactly as the desktop sent it: an
// {code, message} record for a daemon error, plain text for a refusal.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__vornBridge')) return;

  // Taken once, so a page that later replaces these globals cannot redirect calls.
  const handler = window.webkit?.messageHandlers?.vornBridge;
  const post = handler ? handler.postMessage.bind(handler) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  const send = async (message) => {
    if (!post) throw 'page bridge unavailable';
    let text;
    try {
      text = stringify(message);
    } catch (e) {
      throw `arguments are not JSON: ${e && e.message ? e.message : e}`;
    }
    let reply;
    try {
      reply = await post(text);
    } catch (e) {
      throw e && typeof e.message === 'string' ? e.message : String(e);
    }
    let envelope;
    try {
      envelope = typeof reply === 'string' ? parse(reply) : reply;
    } catch {
      throw 'page bridge: malformed reply';
    }
    if (!envelope || typeof envelope !== 'object') throw 'page bridge: malformed reply';
    if (envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
    throw envelope.error;
  };

  const invoke = (cmd, args = {}) => send({ kind: 'invoke', cmd, args });
  const op = (name, args = {}) => send({ kind: 'op', op: name, args });

  // event name -> set of entries; an entry per listen call, so the same
  // function listened twice is removed once per unlisten.
  const listeners = new Map();
  // event name -> the desktop's answer to this view's "listen", shared by
  // every handler added while it is outstanding.
  const registrations = new Map();

  const forget = (event, entry) => {
    const set = listeners.get(event);
    if (!set || !set.delete(entry) || set.size > 0) return false;
    listeners.delete(event);
    registrations.delete(event);
    return true;
  };

  const listen = async (event, fn) => {
    if (typeof event !== 'string' || typeof fn !== 'function') {
      throw 'listen needs an event name and a handler';
    }
    const entry = { fn };
    if (!listeners.has(event)) {
      listeners.set(event, new Set());
      registrations.set(event, op('listen', { event }));
    }
    listeners.get(event).add(entry);
    try {
      await registrations.get(event);
    } catch (e) {
      forget(event, entry);
      throw e;
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      if (forget(event, entry)) op('unlisten', { event }).catch(() => {});
    };
  };

  const dispatch = (message) => {
    const event = message && message.event;
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry.fn({ event, payload: message.payload === undefined ? null : message.payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  const currentWindow = Object.freeze({
    close: () => op('close'),
    minimize: () => op('minimize'),
    toggleMaximize: () => op('toggle_maximize'),
  });

  const app = Object.freeze({
    getVersion: () => op('get_version'),
  });

  const bridge = Object.freeze({ invoke, listen, window: currentWindow, app, _dispatch: dispatch });
  Object.defineProperty(window, '__vornBridge', {
    value: bridge,
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // A primary press on an element that itself carries data-drag-region moves
  // the window; the second press of a double click toggles maximise instead.
  // Listening at the window in the bubble phase lets a control that stops the
  // press (such as a window-chrome dot) keep it from dragging.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!target || typeof target.hasAttribute !== 'function') return;
    if (!target.hasAttribute('data-drag-region')) return;
    if (e.detail >= 2) {
      op('toggle_maximize').catch(() => {});
    } else {
      op('start_dragging').catch(() => {});
    }
  });
})();
