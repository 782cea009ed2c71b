// Sends the shell page's errors to the desktop's log. Runs before the page's
// own scripts; never throws, and never waits for the desktop.
(() => {
  const send = (message) => {
    try {
      const bridge = window.__vornBridge;
      if (!bridge || typeof bridge.invoke !== 'function') return;
      bridge.invoke('log_frontend', { level: 'error', message: String(message) }).catch(() => {});
    } catch {
      // forwarding must not raise an error of its own
    }
  };
  window.addEventListener('error', (e) => {
    send(`${e.message || 'error'} @ ${e.filename || ''}:${e.lineno || 0}`);
  });
  window.addEventListener('unhandledrejection', (e) => {
    const reason = e.reason || {};
    let text = reason.stack || reason.message;
    if (!text) {
      try {
        text = JSON.stringify(reason);
      } catch {
        text = String(reason);
      }
    }
    send(`unhandledrejection: ${text}`);
  });
  const previous = console.error;
  console.error = (...args) => {
    send(args.join(' '));
    previous.apply(console, args);
  };
})();
