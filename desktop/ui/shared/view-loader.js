// The one loader of views, for the shell and for the windows that show one
// view. A view is a folder holding its fragment (view.html), its style sheet
// and its module. Each fragment and module is fetched once per page.

// Paths relative to a page, or a module, one folder below the root.
export function viewFiles(folder) {
  return {
    fragment: `../${folder}/view.html`,
    css: `../${folder}/styles.css`,
    module: `../${folder}/main.js`,
  };
}

const fragments = new Map();
const modules = new Map();

export async function fetchFragment(path) {
  if (fragments.has(path)) return fragments.get(path);
  const response = await fetch(path);
  if (!response.ok) throw new Error(`fragment ${path} -> HTTP ${response.status}`);
  const html = await response.text();
  fragments.set(path, html);
  return html;
}

// The one place that inserts markup: fragments from the page's own assets,
// never data. Answers the view's root.
export function insertFragment(host, html) {
  host.innerHTML = html;
  return host.querySelector('.view-root') ?? host.firstElementChild ?? host;
}

// A module that failed to load is fetched again at the next try.
export async function loadModule(path) {
  if (!modules.has(path)) modules.set(path, import(path));
  try {
    return await modules.get(path);
  } catch (err) {
    modules.delete(path);
    throw err;
  }
}
