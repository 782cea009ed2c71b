// A drift dialog may invoke commands but not close itself through the bridge;
// it closes through the document's own close request.
import { ipc } from '../shared/ipc.js';

window.smoke = Object.freeze({
  tools: () => ipc.tools().then((value) => ({ value }), (error) => ({ error })),
  bridgeClose: () => window.__vornBridge.window.close().then((value) => ({ value }), (error) => ({ error })),
  documentClose() {
    window.close();
    return true;
  },
});
