// One view in a window of its own. Its page is a thin host: an empty
// .standalone-view and, for a view whose header has actions, a slot for them
// marked data-view-actions. The view comes in through the shell's loader.
// The window's frame names it, so the view's own header goes, its actions
// move into the slot and its title stays for assistive technology alone, as
// the page's heading.
import { viewFiles, fetchFragment, insertFragment, loadModule } from './view-loader.js';
import { formatErr } from './error-text.js';
import { focusFirst, focusIsLost, wrapTabAtWindowEdges } from './keyboard.js';

function adoptHeader(root) {
  const head = root.querySelector('.view-head');
  if (!head) return;
  const actions = head.querySelector('.view-head-actions');
  const slot = document.querySelector('[data-view-actions]');
  if (actions && slot) slot.append(...actions.childNodes);
  const title = head.querySelector('.view-title');
  if (title) {
    title.className = 'visually-hidden';
    head.replaceWith(title);
  } else {
    head.remove();
  }
}

// The view's markup comes in together with its mount, never before it.
export async function showStandalone(folder) {
  wrapTabAtWindowEdges();
  const files = viewFiles(folder);
  let html;
  let mod;
  try {
    [html, mod] = await Promise.all([fetchFragment(files.fragment), loadModule(files.module)]);
  } catch (err) {
    console.error('view load failed:', folder, formatErr(err));
    return;
  }
  const root = insertFragment(document.querySelector('.standalone-view'), html);
  adoptHeader(root);
  // Not awaited: a view's first reads can take long. Once mounted, a view
  // that placed no focus gets it on its first control, so the window's keys
  // reach the page from the first press.
  Promise.resolve()
    .then(() => mod.mount(root, { standalone: true }))
    .then(() => { if (focusIsLost()) focusFirst(root) || focusFirst(document.body); })
    .catch((err) => console.error('view mount failed:', folder, formatErr(err)));
}
