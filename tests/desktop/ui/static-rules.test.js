// Static rules over the page tree desktop/ui/: no inline script or handler
// attribute, no markup insertion outside the view loader, no
// remote address but the dashboard's, no style-sheet imports or web fonts,
// and every relative reference resolves to a file of the tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO_ROOT, UI_ROOT } from './harness.js';
import { DASHBOARD_URL } from '../../../desktop/ui/shared/account-action.js';

// The one file allowed to turn text into markup: the view loader, whose
// markup comes from the asset table (view fragments), never from data.
const MARKUP_LOADERS = new Set(['shared/view-loader.js']);

// Addresses that are never fetched: XML namespaces, and the development
// bridge's canned records (it is not loaded by the desktop).
const HARMLESS_URLS = new Set([
  'http://www.w3.org/2000/svg',
  'http://www.w3.org/1999/xlink',
  'http://www.w3.org/1999/xhtml',
]);
const CANNED_URLS = {
  'dev-bridge.js': new Set(['http://127.0.0.1:7878', 'https://api.vorn.dev']),
  // Lines the diagnostics view shows for the user to paste into a terminal.
  'diagnostics/report.js': new Set(['http://127.0.0.1:7878', 'http://127.0.0.1:7878/v1']),
};

const TEXT_EXTENSIONS = new Set(['.html', '.js', '.css', '.svg', '.json', '']);

export function listTree(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full).split(path.sep).join('/'));
    }
  };
  walk(root);
  return out.sort();
}

// The vendor web base the desktop is built with: the CMake cache default that
// core/build_config.hpp.in compiles in as kWebBase.
function configuredWebBase() {
  const header = fs.readFileSync(path.join(REPO_ROOT, 'core/build_config.hpp.in'), 'utf8');
  assert.match(header, /kWebBase\[\]\s*=\s*"@VORN_WEB_BASE@"/, 'build_config.hpp.in takes kWebBase from VORN_WEB_BASE');
  const cmake = fs.readFileSync(path.join(REPO_ROOT, 'CMakeLists.txt'), 'utf8');
  const m = cmake.match(/set\(\s*VORN_WEB_BASE\s+"([^"]+)"\s+CACHE/);
  assert.ok(m, 'CMakeLists.txt sets a VORN_WEB_BASE default');
  return m[1];
}

const stripSuffix = (ref) => ref.replace(/[?#].*$/, '');

function resolves(root, fromDir, ref) {
  const clean = stripSuffix(ref);
  if (clean === '') return true;
  const key = clean.startsWith('/') ? path.join(root, clean) : path.resolve(fromDir, clean);
  if (key !== root && !key.startsWith(root + path.sep)) return false;
  const isFile = (p) => fs.existsSync(p) && fs.statSync(p).isFile();
  return [key, `${key}.html`, path.join(key, 'index.html')].some(isFile);
}

function references(rel, text) {
  const ext = path.extname(rel);
  const refs = [];
  const add = (re, group = 1) => { for (const m of text.matchAll(re)) refs.push(m[group]); };
  if (ext === '.html' || ext === '.svg') {
    add(/\s(?:src|href|xlink:href|poster)\s*=\s*"([^"]*)"/gi);
    add(/\s(?:src|href|xlink:href|poster)\s*=\s*'([^']*)'/gi);
  }
  if (ext === '.css' || ext === '.html' || ext === '.svg') add(/url\(\s*['"]?([^'")]+)['"]?\s*\)/gi);
  if (ext === '.js') {
    add(/\bimport\s[^'"`;]*?from\s*['"]([^'"]+)['"]/g);
    add(/\bimport\s*['"]([^'"]+)['"]/g);
    add(/\bimport\(\s*['"]([^'"]+)['"]\s*\)/g);
    // Literal paths of page files, such as a fragment the shell fetches.
    add(/['"`](\.{1,2}\/[^'"`$\s]*\.(?:html|js|css|svg|webp))['"`]/g);
  }
  // Absolute addresses are the remote-address rule's; "//host" is one too.
  const local = refs.filter((r) => r.startsWith('//') || !/^(?:[a-z][a-z0-9+.-]*:|#)/i.test(r));
  return [...new Set(local)];
}

// Problems of one file's text, as readable lines.
export function checkFile(root, rel, text, { dashboard, markupLoaders = MARKUP_LOADERS } = {}) {
  const problems = [];
  const ext = path.extname(rel);
  const say = (what) => problems.push(`${rel}: ${what}`);

  if (ext === '.html') {
    for (const m of text.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
      if (!/\ssrc\s*=/.test(` ${m[1]}`)) say('inline script element');
      else if (m[2].trim() !== '') say('script element with both src and content');
    }
  }
  if (ext === '.html' || ext === '.svg') {
    for (const m of text.matchAll(/<[^>]*?\s(on[a-z]+)\s*=/gi)) say(`event handler attribute ${m[1]}`);
  }
  if (/javascript:/i.test(text) && ext !== '') say('javascript: address');
  if (ext === '.js') {
    if (/setAttribute\(\s*['"]on/i.test(text)) say('event handler attribute set from script');
    if (!markupLoaders.has(rel)) {
      for (const m of text.matchAll(/\b(innerHTML|outerHTML|insertAdjacentHTML|document\.write(?:ln)?|DOMParser|createContextualFragment|srcdoc)\b/g)) {
        say(`markup insertion (${m[1]})`);
      }
    }
  }
  if (ext === '.css' || ext === '.html') {
    if (/@import\b/i.test(text)) say('@import');
    if (/@font-face\b/i.test(text)) say('@font-face');
  }
  const canned = CANNED_URLS[rel] ?? new Set();
  for (const m of text.matchAll(/\b(?:https?|wss?|ftp):\/\/[^\s'"`)<>\\]*/gi)) {
    const url = m[0].replace(/[.,;]+$/, '');
    if (url === dashboard || HARMLESS_URLS.has(url) || canned.has(url)) continue;
    say(`remote address ${url}`);
  }
  const fromDir = rel.includes('/') ? path.join(root, path.dirname(rel)) : path.join(root, 'page');
  for (const ref of references(rel, text)) {
    if (ref.startsWith('//')) say(`remote address ${ref}`);
    else if (!resolves(root, fromDir, ref)) say(`reference ${ref} does not resolve`);
  }
  return problems;
}

export function checkTree(root, options) {
  const problems = [];
  for (const rel of listTree(root)) {
    if (!TEXT_EXTENSIONS.has(path.extname(rel))) continue;
    problems.push(...checkFile(root, rel, fs.readFileSync(path.join(root, rel), 'utf8'), options));
  }
  return problems;
}

test('DASHBOARD_URL is the configured web base followed by /dashboard', () => {
  assert.equal(DASHBOARD_URL, `${configuredWebBase()}/dashboard`);
});

test('the page tree keeps the static rules', () => {
  const problems = checkTree(UI_ROOT, { dashboard: DASHBOARD_URL });
  assert.deepEqual(problems, []);
});

// The modules a file imports, whatever the depth, as paths of the tree.
function importGraph(file, seen = new Set()) {
  const text = fs.readFileSync(path.join(UI_ROOT, file), 'utf8');
  for (const [, specifier] of text.matchAll(/^import\s[^'"]*['"](\.[^'"]+)['"]/gm)) {
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), specifier));
    if (seen.has(target)) continue;
    seen.add(target);
    importGraph(target, seen);
  }
  return seen;
}

test('the shell page preloads exactly the modules its boot module imports', () => {
  const html = fs.readFileSync(path.join(UI_ROOT, 'shell/index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)]
    .map(([, href]) => path.posix.normalize(path.posix.join('shell', href)));
  assert.deepEqual(new Set(preloaded), importGraph('shell/boot.js'));
  assert.equal(preloaded.length, new Set(preloaded).size);
});

test('desktop/ui/package.json says only that scripts are modules', () => {
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(UI_ROOT, 'package.json'), 'utf8')), { type: 'module' });
});

test('the rules catch what they forbid', () => {
  const rows = [
    { name: 'inline script', rel: 'x/index.html', text: '<script>alert(1)</script>', want: /inline script/ },
    { name: 'inline module script', rel: 'x/index.html', text: '<script type="module">go()</script>', want: /inline script/ },
    { name: 'script with src and body', rel: 'x/index.html', text: '<script src="../embed.js">go()</script>', want: /both src and content/ },
    { name: 'handler attribute', rel: 'x/index.html', text: '<button onclick="go()">x</button>', want: /handler attribute onclick/ },
    { name: 'handler in svg', rel: 'assets/x.svg', text: '<svg onload="x()"></svg>', want: /handler attribute onload/ },
    { name: 'handler set from script', rel: 'x/main.js', text: "b.setAttribute('onclick', 'x')", want: /handler attribute set/ },
    { name: 'innerHTML', rel: 'x/main.js', text: 'row.innerHTML = name;', want: /innerHTML/ },
    { name: 'insertAdjacentHTML', rel: 'shared/x.js', text: "n.insertAdjacentHTML('beforeend', s)", want: /insertAdjacentHTML/ },
    { name: 'document.write', rel: 'x/main.js', text: 'document.write(s)', want: /document\.write/ },
    { name: 'remote script', rel: 'x/index.html', text: '<script src="https://cdn.example.com/a.js"></script>', want: /remote address https:\/\/cdn/ },
    { name: 'protocol-relative', rel: 'x/index.html', text: '<img src="//cdn.example.com/a.png">', want: /remote address \/\/cdn/ },
    { name: 'remote fetch', rel: 'x/main.js', text: "fetch('http://127.0.0.1:7878/api/menu')", want: /remote address http:\/\/127/ },
    { name: 'other vendor page', rel: 'x/main.js', text: "const u = 'https://vorn.dev/pricing';", want: /remote address/ },
    { name: 'css import', rel: 'x/styles.css', text: "@import 'y.css';", want: /@import/ },
    { name: 'font face', rel: 'x/styles.css', text: '@font-face { font-family: X; }', want: /@font-face/ },
    { name: 'missing style sheet', rel: 'x/index.html', text: '<link rel="stylesheet" href="../nope.css">', want: /nope\.css does not resolve/ },
    { name: 'missing module', rel: 'x/main.js', text: "import { a } from '../shared/nope.js';", want: /nope\.js does not resolve/ },
    { name: 'missing css image', rel: 'x/styles.css', text: ".a { background: url('../assets/nope.webp'); }", want: /nope\.webp does not resolve/ },
    { name: 'escapes the tree', rel: 'x/index.html', text: '<img src="../../README.md">', want: /does not resolve/ },
  ];
  for (const row of rows) {
    const got = checkFile(UI_ROOT, row.rel, row.text, { dashboard: DASHBOARD_URL });
    assert.equal(got.length, 1, `${row.name}: ${JSON.stringify(got)}`);
    assert.match(got[0], row.want, row.name);
  }
  const fine = [
    { rel: 'x/index.html', text: '<link rel="stylesheet" href="../styles.css"><script src="../embed.js"></script><div style="color:red" data-x="1"></div><img src="data:image/png;base64,AA==">' },
    { rel: 'x/main.js', text: "import { ipc } from '../shared/ipc.js';\nconst a = { href: DASHBOARD_URL };" },
    { rel: 'x/main.js', text: `const u = '${DASHBOARD_URL}';` },
    { rel: 'shared/view-loader.js', text: 'host.innerHTML = fragmentText;' },
    { rel: 'x/index.html', text: '<a href="../styles.css?v=1#top">x</a><a href="#top">y</a>' },
  ];
  for (const row of fine) assert.deepEqual(checkFile(UI_ROOT, row.rel, row.text, { dashboard: DASHBOARD_URL }), [], row.text);
});

test('the web views and windows show the pages\' own background', () => {
  const css = fs.readFileSync(path.join(UI_ROOT, 'styles.css'), 'utf8');
  const bg = css.match(/--bg:\s*#([0-9a-f]{6});/i);
  assert.ok(bg, 'styles.css sets --bg as #rrggbb');
  const config = fs.readFileSync(path.join(REPO_ROOT, 'desktop/config/app_config.hpp'), 'utf8');
  const rgb = config.match(/kPageBackground\{0x([0-9a-f]{2}), 0x([0-9a-f]{2}), 0x([0-9a-f]{2})\}/i);
  assert.ok(rgb, 'app_config.hpp sets kPageBackground');
  assert.equal(rgb.slice(1).join('').toLowerCase(), bg[1].toLowerCase());
});
