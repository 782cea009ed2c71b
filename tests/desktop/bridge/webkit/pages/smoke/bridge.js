// Page side of the WebKitGTK smoke: the real shared modules over the real
// bridge. The test drives it through window.smoke.
import { ipc } from '../shared/ipc.js';
import { deriveHero } from '../shared/hero.js';
import { wireTitleBar } from '../shared/window-chrome.js';

const pings = [];
let unlistenPing = null;

const caught = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

function show(text) {
  document.getElementById('log').textContent = text;
}

window.smoke = Object.freeze({
  status: () => caught(ipc.status()),
  tools: () => caught(ipc.tools()),
  menuHero: async () => deriveHero(await ipc.menu()),
  invoke: (cmd, args) => caught(window.__vornBridge.invoke(cmd, args)),
  op: (name) => caught(window.__vornBridge.window[name]()),
  version: () => caught(window.__vornBridge.app.getVersion()),
  async listenPing() {
    unlistenPing = await window.__vornBridge.listen('smoke://ping', (event) => {
      pings.push(event);
      show(`ping ${JSON.stringify(event.payload)}`);
    });
    return true;
  },
  stopPing() {
    unlistenPing();
    unlistenPing(); // idempotent
    return true;
  },
  pings: () => pings,
  page: () => ({
    inlineRan: window.inlineRan === true,
    styledWidth: document.getElementById('styled').getBoundingClientRect().width,
    dataImageWidth: document.getElementById('data-image').naturalWidth,
    bridgeFrozen: Object.isFrozen(window.__vornBridge),
    utf8: 'Routing — “Inspector” …',
  }),
});
show('bridge smoke ready');
wireTitleBar();
