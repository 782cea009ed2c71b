// Runs before everything else on the shell page. Opened with ?mock=1 in a
// plain browser (no desktop bridge), it loads the development bridge with
// canned answers; the shell's module waits for it. In the desktop it only
// makes sure the page shows: shell.js shows it once the asked view is in
// place, or this after a few seconds should shell.js never get there.
(function () {
  'use strict';
  setTimeout(function () { document.documentElement.classList.remove('starting'); }, 4000);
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
