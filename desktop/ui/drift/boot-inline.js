// Diff toggle of the drift dialog: flips the body between its compact and
// expanded states. A file of its own, since the page policy runs no inline script.
(function () {
  'use strict';
  function wire() {
    var button = document.getElementById('drift-toggle-diff');
    var label = document.getElementById('drift-toggle-label');
    if (!button || !label) return;
    button.addEventListener('click', function () {
      var expanded = document.body.getAttribute('data-state') !== 'expanded';
      document.body.setAttribute('data-state', expanded ? 'expanded' : 'compact');
      label.textContent = expanded ? ' Hide changes' : ' Show changes';
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
