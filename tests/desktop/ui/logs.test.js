// The logs view in the bare host and in its own window: reading, filtering,
// the 2 s period, stale answers, copying and a second visit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, START, deferred, openView, texts } from './views.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const ts = (minutes) => new Date(START.getTime() + minutes * 60_000).toISOString();
const LINES = [
  { ts: ts(-2), level: 'INFO', message: 'daemon listening' },
  { ts: ts(-1), level: 'debug', message: 'probe' },
  { ts: ts(0), level: 'WARN', message: HOSTILE[0] },
  { ts: 'garbled', level: '<b>ERROR</b>', message: HOSTILE[1] },
];
const tail = (lines = LINES, truncated = false) => ({ value: { lines, truncated } });

test('lines show as text with their level, status and the 2 s period', async () => {
  for (const where of ['host', 'page']) {
    const p = await openView(ui, 'logs', { where, answers: { tail_logs: tail() },
      viewport: where === 'page' ? { width: 720, height: 480 } : undefined });
    const { page, bridge } = p;
    await p.settle();
    assert.deepEqual(await texts(page, '.logs-msg'), LINES.map((l) => l.message), where);
    assert.equal(await page.locator('.logs-line[data-level="WARN"] .logs-msg').count(), 1);
    assert.equal(await page.locator('.logs-line').nth(3).getAttribute('data-level'), '', 'unknown level gets no class');
    assert.equal(await page.locator('#logs-status').textContent(), 'Showing 4 of 4');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#logs-body img, #logs-body script').count(), 0);
    assert.deepEqual(bridge.calls('tail_logs').map((c) => c.args), [{ lines: 100 }]);
    if (where === 'page') await p.shot('logs-page-720x480');

    await page.clock.runFor(2000);
    await p.settle();
    assert.equal(bridge.calls('tail_logs').length, 2, `${where}: read again after 2 s`);
    await page.locator('#logs-autorefresh').uncheck();
    await page.clock.runFor(6000);
    assert.equal(bridge.calls('tail_logs').length, 2, `${where}: unchecked stops reading`);

    await page.locator('#logs-lines').selectOption('500');
    await p.settle();
    assert.deepEqual(bridge.calls('tail_logs').at(-1).args, { lines: 500 }, '"Last" reads at once');
    await page.locator('#logs-autorefresh').check();
    await page.clock.runFor(1999);
    assert.equal(bridge.calls('tail_logs').length, 3);
    await page.clock.runFor(1);
    assert.equal(bridge.calls('tail_logs').length, 4, 'checking restarts the period from then');
    p.assertClean();
    await p.close();
  }
});

test('filters and search render without reading; copy copies what is shown', async () => {
  const p = await openView(ui, 'logs', { answers: { tail_logs: tail() } });
  const { page, bridge } = p;
  await p.settle();
  await page.locator('#logs-level').selectOption('WARN');
  assert.deepEqual(await texts(page, '.logs-msg'), [HOSTILE[0]]);
  await page.locator('#logs-level').selectOption('ALL');
  await page.locator('#logs-search').fill('PROBE');
  assert.deepEqual(await texts(page, '.logs-msg'), ['probe']);
  assert.equal(await page.locator('#logs-status').textContent(), 'Showing 1 of 4');
  assert.equal(bridge.calls('tail_logs').length, 1);

  await page.locator('#logs-copy').click();
  assert.deepEqual(await page.evaluate(() => window.__clip), [`${LINES[1].ts} debug probe`]);
  assert.equal(await page.locator('#logs-toast').textContent(), 'Copied 1 lines.');

  await page.locator('#logs-search').fill('nothing like this');
  assert.deepEqual(await texts(page, '.logs-empty'), ['No lines match the current filter.']);
  await page.locator('#logs-copy').click();
  assert.equal(await page.locator('#logs-toast').textContent(), 'Nothing to copy.');

  await page.locator('#logs-search').fill('');
  await page.evaluate(() => { window.__clipRefuse = true; });
  await page.locator('#logs-copy').click();
  assert.equal(await page.locator('#logs-toast').textContent(), 'Copy failed: Write permission denied.');
  assert.equal(await page.locator('#logs-toast').getAttribute('data-kind'), 'error');
  await page.clock.runFor(2500);
  assert.equal(await page.locator('#logs-toast').isHidden(), true);
  p.assertClean();
  await p.close();
});

test('errors with and without held lines, truncation, and a stale answer', async () => {
  const p = await openView(ui, 'logs', { answers: { tail_logs: { error: { code: 'internal', message: 'error sending request' } } } });
  const { page, bridge } = p;
  await p.settle();
  assert.deepEqual(await texts(page, '#logs-body'), ['Failed to load logs: error sending request']);
  assert.equal(await page.locator('#logs-status').textContent(), 'Showing 0 of 0');

  bridge.answer('tail_logs', tail(LINES.slice(0, 2), true));
  await page.locator('#logs-refresh').click();
  await p.settle();
  assert.equal(await page.locator('#logs-status').textContent(), 'Showing 2 of 2 · older lines truncated');
  bridge.answer('tail_logs', { reject: 'daemon gone' });
  await page.locator('#logs-refresh').click();
  await p.settle();
  assert.equal(await page.locator('.logs-line').count(), 2, 'held lines stay');
  assert.equal(await page.locator('#logs-status').textContent(),
    'Showing 2 of 2 · older lines truncated · last refresh failed');

  const first = deferred();
  const second = deferred();
  let n = 0;
  bridge.answer('tail_logs', async () => ((n += 1) === 1 ? first.promise : second.promise));
  await page.locator('#logs-refresh').click();
  await page.locator('#logs-refresh').click();
  second.resolve(tail([{ ts: ts(1), level: 'INFO', message: 'newer' }]));
  await p.settle();
  first.resolve(tail([{ ts: ts(1), level: 'INFO', message: 'older' }]));
  await p.settle();
  assert.deepEqual(await texts(page, '.logs-msg'), ['newer']);
  p.assertClean();
  await p.close();
});

test('sticky bottom follows new lines until the user scrolls up; a second visit starts clean', async () => {
  const many = Array.from({ length: 200 }, (_, i) => ({ ts: ts(i / 100), level: 'INFO', message: `line ${i}` }));
  const p = await openView(ui, 'logs', { answers: { tail_logs: tail(many, true) } });
  const { page, bridge } = p;
  await p.settle();
  const gap = () => page.locator('#logs-body').evaluate((b) => b.scrollHeight - b.scrollTop - b.clientHeight);
  assert.ok(await gap() <= 1, 'starts at the end');
  await page.locator('#logs-body').evaluate((b) => { b.scrollTop = 0; b.dispatchEvent(new Event('scroll')); });
  await page.clock.runFor(2000);
  await p.settle();
  assert.equal(await page.locator('#logs-body').evaluate((b) => b.scrollTop), 0, 'scrolled-up position kept');
  await p.shot('logs-host-960x680');

  bridge.answer('tail_logs', { error: { code: 'internal', message: 'later' } });
  const gate = bridge.hold('tail_logs');
  await page.evaluate(() => window.__viewHost.revisit());
  assert.equal(await page.locator('.logs-sample').count(), 14, 'markup placeholders until the first answer');
  assert.equal(await page.locator('#logs-status').textContent(), '127 lines total · auto-refresh in 1.8s');
  gate.release({ error: { code: 'internal', message: 'down' } });
  await p.settle();
  assert.deepEqual(await texts(page, '#logs-body'), ['Failed to load logs: down']);
  assert.equal(await page.locator('#logs-status').textContent(), 'Showing 0 of 0');
  p.assertClean();
  await p.close();
});
