// The drift dialog in Chromium, at its window's smallest size (480 x 320)
// unless a case says otherwise.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { until, text, isHidden, pausedClock, advance, settle, opsReach } from './page-kit.js';
import * as W from './fixtures/wire.js';
import { CURSOR_DIFF } from './fixtures/diff.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

async function openDrift(query, answers = {}, viewport = { width: 480, height: 320 }) {
  const p = await ui.open(`drift/index.html${query}`, {
    viewport,
    answers: { list_tools: { value: [W.wiring('codex', 'drifted', { wired: true })] }, ...answers },
    setup: async (page) => {
      await pausedClock(page);
      // Records the document's own close request, which a test browser ignores.
      await page.addInitScript(() => { window.close = () => { window.__documentClosed = true; }; });
    },
  });
  await until(p, () => document.getElementById('drift-body').textContent !== 'Loading\u2026', undefined, { what: 'render' });
  return p;
}

const disabled = (p) => p.page.evaluate(() => ['drift-keep', 'drift-force'].map((id) => document.getElementById(id).disabled));
const toastText = (p) => p.page.evaluate(() => {
  const t = document.getElementById('drift-toast');
  return t.hidden ? null : t.textContent;
});

test('without a tool the choices stay disabled and close still works', async () => {
  const p = await openDrift('');
  assert.equal(await text(p, '#drift-title'), "A tool's settings were edited");
  assert.equal(await text(p, '.drift-error'), "Vorn could not read this tool's details: This window was opened without naming a tool.");
  assert.deepEqual(await disabled(p), [true, true]);
  await p.page.keyboard.press('Escape');
  assert.equal((await opsReach(p, 'close', 1)).length, 1);
  assert.equal(p.bridge.calls().length, 0);
  p.assertClean();
  await p.close();
});

test('a failed list keeps the choices; an unlisted tool shows no receipt; hostile names are text', async () => {
  const p = await openDrift('?tool=codex', { list_tools: { error: { code: 'internal', message: 'connection refused' } } });
  // Without the service's list the tool has no name: it is told by its id.
  assert.equal(await text(p, '#drift-title'), "codex's settings were edited");
  assert.equal(await text(p, '.drift-error'), "Vorn could not read this tool's details: connection refused");
  assert.deepEqual(await disabled(p), [false, false]);
  await p.close();

  const q = await openDrift('?tool=plandex');
  assert.equal(await text(q, '#drift-title'), "plandex's settings were edited");
  assert.deepEqual(await q.page.$$eval('.drift-kv dd', (d) => d.map((e) => e.textContent)),
    ['Vorn has no record of connecting it', 'Vorn has no record of connecting it']);
  await q.close();

  const hostile = W.wiring('codex', 'drifted', { wired: true, name: W.HOSTILE.script });
  const r = await openDrift('?tool=codex', { list_tools: { value: [hostile] } });
  assert.equal(await text(r, '#drift-title'), `${W.HOSTILE.script}'s settings were edited`);
  assert.equal(await text(r, '.drift-lede b'), W.HOSTILE.script);
  assert.equal(await r.page.evaluate(() => [document.scripts.length, window.__pwned]).then(JSON.stringify), '[2,null]');
  const managed = await r.page.$$eval('.drift-pane.managed dd', (d) => d.map((e) => e.textContent));
  // The file and when it was connected: no hash.
  assert.equal(managed.length, 2);
  assert.ok(managed.every((value) => !/9f86d081/.test(value)), managed.join(' | '));
  r.assertClean();
  await r.close();
});

test('Keep asks first, then disconnects and closes, falling back to the document close', async () => {
  const p = await openDrift('?tool=codex', { disconnect_tool: { value: { tool: 'codex', restored_from_backup: true } } });
  p.bridge.refuse('close', 'window operation close is not granted to drift-codex');
  await p.page.click('#drift-keep');
  assert.equal(await isHidden(p, '#drift-confirm'), false);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'drift-confirm-cancel');
  // Says what happens to the edits, never that they are kept.
  assert.equal(await text(p, '#drift-confirm-title'), 'Disconnect and lose your edits?');
  assert.equal(await text(p, '#drift-confirm-text'),
    'Disconnecting puts the config file back to the version Vorn saved before it connected. Every edit made to the file since then is lost.');
  assert.equal(await text(p, '#drift-keep'), 'Keep my edits');
  await p.page.keyboard.press('Escape');
  assert.equal(await isHidden(p, '#drift-confirm'), true);
  assert.deepEqual(await disabled(p), [false, false]);
  assert.equal(p.bridge.calls('disconnect_tool').length, 0);

  await p.page.click('#drift-keep');
  await p.page.click('#drift-confirm-ok');
  await until(p, () => !document.getElementById('drift-toast').hidden);
  assert.equal(await toastText(p), 'codex disconnected.', 'the descriptor names the tool');
  assert.deepEqual(p.bridge.calls('disconnect_tool').map((c) => c.args), [{ id: 'codex' }]);
  assert.deepEqual(await disabled(p), [true, true]);
  await advance(p, 699);
  assert.equal(p.bridge.ops('close').length, 0);
  await advance(p, 1);
  assert.equal((await opsReach(p, 'close', 1)).length, 1);
  await until(p, () => window.__documentClosed === true, undefined, { what: 'the document close' });
  await p.close();
});

test('apply: two clicks make one call; a failure enables the choices again; no polling', async () => {
  const p = await openDrift('?tool=codex');
  const gate = p.bridge.hold('connect_tool');
  await p.page.click('#drift-force');
  await p.page.$eval('#drift-force', (b) => { b.disabled = false; b.click(); });
  gate.release({ error: { code: 'drift', message: 'managed block changed' } });
  await until(p, () => !document.getElementById('drift-toast').hidden);
  assert.equal(p.bridge.calls('connect_tool').length, 1);
  assert.equal(await toastText(p), 'managed block changed');
  assert.deepEqual(await disabled(p), [false, false]);
  await advance(p, 2499);
  assert.notEqual(await toastText(p), null);
  await advance(p, 1);
  assert.equal(await toastText(p), null, 'the toast hides after 2.5 s');
  await advance(p, 60000);
  assert.equal(p.bridge.calls('list_tools').length, 1, 'the page reads once');

  for (const [state, label] of [['expanded', ' Hide changes'], ['compact', ' Show changes']]) {
    await p.page.click('#drift-toggle-diff');
    assert.deepEqual(await p.page.evaluate(() => [document.body.dataset.state, document.getElementById('drift-toggle-label').textContent]), [state, label]);
  }
  await p.close();
});

test('the diff is asked for once, when first shown, and read as text by a screen reader', async () => {
  const p = await openDrift('?tool=cursor', {
    list_tools: { value: [W.wiring('cursor', 'drifted', { wired: true, name: 'Cursor' })] },
    tool_config_diff: { value: CURSOR_DIFF },
  }, { width: 560, height: 460 });
  assert.equal(p.bridge.calls('tool_config_diff').length, 0, 'not before it is asked for');
  assert.equal(await isHidden(p, '.drift-diff'), true);
  await p.page.click('#drift-toggle-diff');
  await until(p, () => document.querySelector('.diff-line'));
  assert.deepEqual(p.bridge.calls('tool_config_diff').map((c) => c.args), [{ id: 'cursor' }]);
  assert.equal(await isHidden(p, '.drift-card'), true, 'the diff takes the card\'s place');
  assert.equal(await text(p, '.drift-diff-summary'), "Applying Vorn's version changes 2 lines in the file.");
  assert.equal(await text(p, '.drift-file-path'), '~/.config/Cursor/User/settings.json');
  assert.deepEqual(await p.page.$$eval('.drift-file-note', (n) => n.map((e) => e.textContent)),
    ['Line breaks change from Windows style (CRLF) to Unix style (LF).']);
  // Coloured, marked, numbered; and each line says what happens to it.
  const lines = await p.page.$$eval('.diff-line', (ls) => ls.map((l) => ({
    tag: l.tagName.toLowerCase(), kind: l.className, spoken: l.querySelector('.diff-text').textContent,
    background: getComputedStyle(l).backgroundColor })));
  assert.deepEqual(lines.map((l) => [l.tag, l.spoken]), [
    ['div', 'Unchanged: {'], ['del', 'Removed:   "openai.apiKey": "vk-\u2026REDACTED\u2026",'],
    ['ins', 'Added:   "openai.apiKey": "hpfg-wbkej",'],
    ['div', 'Unchanged:   "openai.baseUrl": "http://127.0.0.1:7878/v1"'], ['div', 'Unchanged: }']]);
  assert.notEqual(lines[1].background, lines[0].background);
  assert.notEqual(lines[2].background, lines[1].background);
  assert.equal(await p.page.$eval('.diff-hunk', (h) => h.getAttribute('aria-label')), 'Lines 1 to 4');

  for (let i = 0; i < 2; i++) await p.page.click('#drift-toggle-diff');
  assert.equal(p.bridge.calls('tool_config_diff').length, 1, 'asked for once');
  await p.close();
});

test('a diff that cannot be worked out says why, and is asked for again next time', async () => {
  const p = await openDrift('?tool=codex', {
    tool_config_diff: { error: { code: 'manifest_corrupt', message: 'config.toml line 3 column 1: expected a value' } },
  });
  await p.page.click('#drift-toggle-diff');
  await until(p, () => document.querySelector('#drift-diff-content .drift-error'));
  assert.equal(await text(p, '#drift-diff-content .drift-error'), 'Vorn could not work out what would change: '
    + 'config.toml line 3 column 1: expected a value Applying would fail the same way.');
  p.bridge.answer('tool_config_diff', { value: { tool: 'codex', files: [] } });
  for (let i = 0; i < 2; i++) await p.page.click('#drift-toggle-diff');
  await until(p, () => document.querySelector('.drift-diff-summary'));
  assert.equal(await text(p, '.drift-diff-summary'), "Applying Vorn's version changes nothing in the file as it is now.");
  await p.close();
});

test('paths break only after a slash and the install time never breaks', async () => {
  const long = '/home/ann/.config/Code - Insiders/User/globalStorage/saoudrizwan.claude-dev/settings/cline_mcp_settings.json';
  const entry = W.wiring('cline', 'drifted', { wired: true, name: 'Cline' });
  entry.receipt.config_path = long;
  const p = await openDrift('?tool=cline', { list_tools: { value: [entry] } });
  const layout = await p.page.evaluate(() => {
    const path = document.querySelector('.drift-pane.managed dd');
    const range = document.createRange();
    const starts = [];
    // The first character of each drawn line of the path.
    const walker = document.createTreeWalker(path, NodeFilter.SHOW_TEXT);
    let lastTop = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.length; i++) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const top = Math.round(range.getClientRects()[0]?.top ?? 0);
        if (top !== lastTop) starts.push(node.data.slice(i - 1 < 0 ? 0 : i - 1, i + 1));
        lastTop = top;
      }
    }
    const time = document.querySelector('.drift-time');
    return { starts, timeLines: Math.round(time.getBoundingClientRect().height / parseFloat(getComputedStyle(time).lineHeight)) };
  });
  assert.ok(layout.starts.length > 1, 'the long path takes more than one line');
  // Every drawn line after the first starts right after a slash.
  for (const start of layout.starts.slice(1)) assert.ok(start.startsWith('/') || start.length === 1, JSON.stringify(layout.starts));
  assert.equal(layout.timeLines, 1);
  await p.close();
});
