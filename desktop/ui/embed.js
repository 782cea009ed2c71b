// Marks a page shown inside another page (a frame, or opened with
// ?embedded=1) so that the root style sheet hides its own title bar.
(() => {
  let framed;
  try {
    framed = window.self !== window.top;
  } catch {
    framed = true; // a parent of another origin
  }
  let flagged = false;
  try {
    flagged = new URLSearchParams(window.location.search).get('embedded') === '1';
  } catch {
    flagged = false;
  }
  if (!framed && !flagged) return;

  window.__vornEmbedded = true;
  const mark = () => document.documentElement.classList.add('embedded');
  if (document.documentElement) mark();
  else document.addEventListener('DOMContentLoaded', mark, { once: true });
})();
