// Page side of the WebKitGTK smoke: the real shared modules over the real
// bridge. The test drives it through window.smoke.
import { ipc } from '../shared/ipc.js';
import { deriveHero } from '../shared/hero.js';
import { currentWindow } from '../shared/bridge-call.js';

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
// Buttons asking the window operations a page may use, as a page's own
// controls would; the bar drags the window.
for (const [id, operation] of [['minimize', 'minimize'], ['maximize', 'toggleMaximize'], ['close', 'close']]) {
  const button = document.getElementById(id);
  button.addEventListener('click', () => currentWindow()[operation]().catch(() => {}));
  button.dataset.wired = operation;
}
