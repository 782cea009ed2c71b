// What a screen reader is told about the pages: reading views are documents
// (never an application over static text) and the status pill carries its
// own name, with the routing state as its description.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchUi, UI_ROOT } from './harness.js';
import { settle } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const markupFiles = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
  const file = path.join(dir, d.name);
  if (d.isDirectory()) return markupFiles(file);
  return d.name.endsWith('.html') ? [file] : [];
});

test('no page puts the application role over its text', () => {
  const found = markupFiles(UI_ROOT).filter((f) => /role\s*=\s*"application"/.test(fs.readFileSync(f, 'utf8')));
  assert.deepEqual(found.map((f) => path.relative(UI_ROOT, f)), []);
});

test('the activity view is read as a document, in the shell and in its own window', async () => {
  for (const [where, at] of [['raw', 'shell/index.html?view=activity'], ['page', 'inspector']]) {
    const p = await openView(ui, at, { where,
      answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS } });
    await p.page.waitForSelector('.view-root.inspector');
    await settle(p);
    const root = await p.page.evaluate(() => {
      const r = document.querySelector('.view-root.inspector');
      return [r.getAttribute('role'), r.getAttribute('aria-label'), document.querySelectorAll('[role="application"]').length];
    });
    assert.deepEqual(root, ['document', 'Routing Inspector', 0], where);
    assert.equal(await p.page.getByRole('document', { name: 'Routing Inspector' }).count(), 1, where);
    await p.close();
  }
});

test('the status pill is named "View live routing", with the routing state it shows', async () => {
  const states = [
    { menu: W.menu(), state: 'Live' },
    { menu: W.menu({ account_email: null }, { api_key_configured: false }), state: 'Sign in to route' },
  ];
  for (const s of states) {
    const p = await openView(ui, 'shell/index.html?view=logs', { where: 'raw',
      answers: { get_menu: { value: s.menu }, check_for_update: { value: null }, ...VIEW_ANSWERS, detect_tools: { value: [] } } });
    await p.page.waitForFunction((want) => document.getElementById('proxy-label').textContent === want, s.state);
    // The state is in the name too: what is read contains what is seen.
    const pill = p.page.getByRole('button', { name: `View live routing, ${s.state}`, exact: true });
    assert.equal(await pill.count(), 1, s.state);
    assert.equal(await pill.getAttribute('id'), 'proxy-pill');
    assert.equal(await pill.getAttribute('title'), 'View live routing');
    await p.close();
  }
});

// Chromium's own accessibility tree, as a screen reader gets it: the names
// of the controls of `role`.
async function axNames(p, role) {
  const cdp = await p.page.context().newCDPSession(p.page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => n.role?.value === role && !n.ignored).map((n) => n.name?.value ?? '');
}

test('the Logs filters are named in words, not in the capitals they are drawn in', async () => {
  const p = await openView(ui, 'shell/index.html?view=logs', { where: 'raw',
    answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS } });
  await p.page.waitForSelector('#logs-lines');
  await settle(p);
  assert.deepEqual(await axNames(p, 'combobox'), ['Last lines', 'Level']);
  await p.close();
});
