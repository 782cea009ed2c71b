// Runs before everything else on the shell page. Opened with ?mock=1 in a
// plain browser (no desktop bridge), it loads the development bridge with
// canned answers; the shell's module waits for it. In the desktop it does nothing.
(function () {
  'use strict';
  var params = new URLSearchParams(window.location.search);
  if (params.get('mock') !== '1' || window.__vornBridge) return;
  window.__vornDevBridgeReady = new Promise(function (resolve) {
    var script = document.createElement('script');
    script.src = '../dev-bridge.js';
    script.addEventListener('load', resolve);
    script.addEventListener('error', resolve);
    document.head.appendChild(script);
  });
})();
