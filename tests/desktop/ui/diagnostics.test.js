// The diagnostics view in the bare host and in its own window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { HOSTILE, deferred, openView, texts } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const REPORT = {
  daemon_uptime_secs: 90061, upstream_reachable: true, upstream_latency_ms: 84, upstream_tls_valid: true,
  tools_health: [
    { tool: 'codex', wired: true, drift_detected: false, last_request_ts: '2026-06-13T11:59:01.540728393Z',
      last_request_outcome: 'ok 200', name: 'Codex CLI', installed: true },
    { tool: 'x', wired: true, drift_detected: true, last_request_ts: null, last_request_outcome: null, name: HOSTILE[0],
      installed: true },
    { tool: 'cursor', wired: false, drift_detected: false, last_request_ts: null, last_request_outcome: null, name: 'Cursor',
      installed: true },
    { tool: 'aider', wired: false, drift_detected: false, last_request_ts: null, last_request_outcome: null, name: 'Aider',
      installed: false },
  ],
  recent_errors: Array.from({ length: 25 }, (_, i) => ({ ts: `2026-06-13T11:${String(i).padStart(2, '0')}:00Z`,
    level: i % 2 ? 'warn' : 'ERROR', message: i === 24 ? HOSTILE[1] : `e${i}` })),
  generated_at: '2026-06-13T12:00:00Z',
};
const EMPTY = { daemon_uptime_secs: 0, upstream_reachable: false, upstream_latency_ms: null, upstream_tls_valid: null,
  tools_health: [], recent_errors: [], generated_at: '2026-06-13T12:00:00Z' };
// The tiers as the service lists them: the view names them so, whatever
// they are called.
const TIERS = [{ id: 'vorn-auto', label: 'Compass', description: '', recommended: true },
  { id: 'vorn-fast', label: 'Sprint', description: '', recommended: false },
  { id: 'vorn-reasoning', label: 'Deep Think', description: '', recommended: false }];
const PREVIEW = { would_route_to_tier: 'vorn-fast', would_route_to_model: HOSTILE[2], classifier_category: 'code',
  classifier_confidence: 0.874, estimated_cost_usd: 0, rationale: HOSTILE[3], fallback_used: true };

test('the health report, in both hosts', async () => {
  for (const where of ['host', 'page']) {
    const p = await openView(ui, 'diagnostics', { where, answers: { get_diagnostics: { value: REPORT } },
      viewport: { width: 680, height: 500 } });
    const { page, bridge } = p;
    await p.settle();
    assert.deepEqual(bridge.calls('get_diagnostics').map((c) => c.args), [{ forceRefresh: false }]);
    assert.deepEqual(await texts(page, '#health-system .diag-pill-label'), ['Running · for 1d 1h 1m',
      'Reachable · 84ms · secure connection', '2 of 3 wired · 1 changed outside Vorn', '25 recent errors', 'Saved']);
    assert.deepEqual(await texts(page, '#health-system .diag-row-name'),
      ["Vorn's service", 'Vorn online', 'Tools', 'Recent activity', 'History']);
    // Each tool by its name, its last request in this computer's time to
    // the second, and not installed apart from installed but not wired.
    assert.deepEqual(await texts(page, '#health-tools .diag-pill-label'),
      ['last request 11:59:01 · answered', 'changed outside Vorn', 'installed, not wired', 'not installed']);
    assert.deepEqual(await texts(page, '#health-tools .diag-tool-label'), ['Codex CLI', HOSTILE[0], 'Cursor', 'Aider']);
    assert.equal(await page.locator('#health-tools .diag-pill-idle').count(), 2, 'not wired is no fault');
    assert.equal(await page.locator('#health-errors-heading').textContent(), 'Recent errors');
    assert.equal(await page.locator('.diag-err-time').first().textContent(), '11:24:00');
    assert.equal(await page.locator('.diag-err-row').count(), 20);
    assert.equal(await page.locator('.diag-err-msg').first().textContent(), HOSTILE[1]);
    assert.equal(await page.locator('.diag-err-row').nth(1).getAttribute('class'), 'diag-err-row diag-err-warn');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await p.shot(`diagnostics-${where}-680x500-health`);

    await page.locator('.diag-tab[data-tab="routing"]').click();
    await page.locator('.diag-tab[data-tab="health"]').click();
    await p.settle();
    assert.deepEqual(bridge.calls('get_diagnostics').map((c) => c.args.forceRefresh), [false, false],
      'returning to Health reloads without forcing');
    await page.clock.runFor(60_000);
    assert.equal(bridge.calls('get_diagnostics').length, 2, 'no polling');
    assert.equal(bridge.calls('service_state').length, 1, 'the service is asked once, then told');
    assert.equal(bridge.calls('list_tiers').length, 1, 'the tiers are read once');
    assert.equal(bridge.calls().length, 4);
    await p.close();
  }
});

// The desktop gave up on the daemon: the page says so with its last lines,
// in either host, and its "Start again" asks the desktop; the page follows
// the service as the desktop tells it.
test('the service keeps stopping, and starts again', async () => {
  const stopped = { state: 'keeps_stopping', recent_ends: 5,
    last_lines: ['2026-06-13T11:59:58Z  INFO vorn_daemon: ipc bearer token written', HOSTILE[1],
      'Error: bind 127.0.0.1:7878: Address already in use'] };
  const refused = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/diagnostics)' };
  for (const where of ['page', 'host']) {
    const p = await openView(ui, 'diagnostics', { where, viewport: { width: 680, height: 500 },
      answers: { get_diagnostics: { error: refused }, service_state: { value: stopped }, start_service_again: { value: null } } });
    const { page, bridge } = p;
    await p.settle();
    assert.equal(await page.locator('#diag-service').isVisible(), true);
    assert.equal(await page.getByRole('region', { name: "Vorn's service keeps stopping" }).count(), 1);
    assert.equal(await page.locator('#diag-service-text').textContent(),
      'Vorn\'s service ended 5 times in a short while, so it is not started again by itself. '
      + 'Tools wired to Vorn cannot reach it until it runs.');
    assert.equal(await page.locator('#diag-service-lines').textContent(), stopped.last_lines.join('\n'));
    assert.equal(await page.locator('#health-status').textContent(), "Failed to load diagnostics: Vorn's service is not running");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await p.shot(`diagnostics-${where}-680x500-service-keeps-stopping`);

    await page.getByRole('button', { name: 'Start again' }).click();
    await p.settle();
    assert.equal(bridge.calls('start_service_again').length, 1);
    bridge.answer('get_diagnostics', { value: REPORT });
    assert.equal(await bridge.emit('vorn://service-state', { state: 'starting_again', recent_ends: 0, last_lines: [] }), true);
    assert.equal(await page.locator('#diag-service').isHidden(), true);
    assert.equal(bridge.calls('get_diagnostics').length, 1, 'not yet: it is still coming');
    await bridge.emit('vorn://service-state', { state: 'running', recent_ends: 0, last_lines: [] });
    await p.settle();
    assert.deepEqual(bridge.calls('get_diagnostics').at(-1).args, { forceRefresh: true });
    assert.equal(await page.locator('#health-body').isVisible(), true);
    await bridge.emit('vorn://service-state', stopped);
    assert.equal(await page.locator('#diag-service').isVisible(), true);
    await p.close();
  }
});

// The tab is kept in the page's address, so the page loaded again (after its
// web process ended) opens on it.
test('the tab is kept in the address and opened again', async () => {
  const p = await openView(ui, 'diagnostics', { where: 'page', answers: { get_diagnostics: { value: EMPTY } } });
  const { page } = p;
  await p.settle();
  assert.equal(new URL(page.url()).searchParams.get('tab'), 'health');
  await page.locator('.diag-tab[data-tab="routing"]').click();
  assert.equal(new URL(page.url()).searchParams.get('tab'), 'routing');
  await page.reload();
  await page.waitForSelector('.diag-tab[aria-selected="true"]');
  assert.equal(await page.locator('.diag-tab[aria-selected="true"]').getAttribute('data-tab'), 'routing');
  assert.equal(await page.locator('#panel-routing').isVisible(), true);
  await p.close();
});

// The history's trouble reads as the daemon says it: not saved is an error,
// a damaged file set aside a warning.
test('the history: not saved, or a damaged file set aside', async () => {
  const notSaved = 'history not saved: database or disk is full; 12 entries kept only in the spend totals';
  const setAside = '/home/u/.vorn/history.db was damaged (file is not a database); set aside as '
    + 'history.db.damaged-2026-06-13T11-00-00-000Z, a fresh one started';
  for (const [problem, tone] of [[notSaved, 'err'], [setAside, 'warn']]) {
    const p = await openView(ui, 'diagnostics', { answers: { get_diagnostics: { value: { ...REPORT, history_problem: problem } } },
      viewport: { width: 680, height: 500 } });
    await p.settle();
    const history = p.page.locator('#health-system .diag-row').last();
    assert.equal(await history.locator('.diag-row-name').textContent(), 'History');
    assert.equal(await history.locator('.diag-pill').textContent(), problem);
    assert.equal(await history.locator('.diag-pill').getAttribute('class'), `diag-pill diag-pill-${tone}`);
    if (tone === 'err') await p.shot('diagnostics-host-680x500-history-not-saved');
    await p.close();
  }
});

// The desktop's refusal of another account's listener reads here as the
// desktop's log says it.
test('the daemon\'s port held by another account', async () => {
  const held = 'refusing to contact 127.0.0.1:7878: it is held by another account (uid 65534), so the daemon '
    + 'cannot start there';
  const p = await openView(ui, 'diagnostics', { where: 'page', viewport: { width: 680, height: 500 },
    answers: { get_diagnostics: { error: { code: 'internal', message: held } } } });
  await p.settle();
  assert.equal(await p.page.locator('#health-status').textContent(), `Failed to load diagnostics: ${held}`);
  await p.shot('diagnostics-page-680x500-port-held');
  await p.close();
});

test('empty health, failed load, a click during a load, re-detect', async () => {
  const p = await openView(ui, 'diagnostics', { answers: { get_diagnostics: { value: EMPTY } } });
  const { page, bridge } = p;
  await p.settle();
  // Each tone's mark is an icon, not a character of some font.
  assert.deepEqual(await texts(page, '#health-system .diag-pill'), ['Running · for 0s', 'Unreachable · security not checked',
    'No tools wired', 'No recent errors', 'Saved']);
  assert.deepEqual(await page.$$eval('#health-system .diag-pill', (pills) => pills.map((x) => x.className)),
    ['warn', 'err', 'idle', 'ok', 'ok'].map((t) => `diag-pill diag-pill-${t}`));
  assert.equal(await page.locator('#health-system svg.diag-pill-glyph path').count() > 0, true);
  assert.deepEqual(await texts(page, '#health-tools'), ['No tools wired yet. Open Vorn from the tray to connect Codex, Cursor, Aider, etc.']);
  assert.deepEqual(await texts(page, '#health-errors'), ['No recent errors.']);
  assert.equal(await page.locator('#health-errors-heading').textContent(), 'Recent errors');

  const gate = bridge.hold('get_diagnostics');
  await page.locator('#health-refresh').click();
  assert.equal(await page.locator('#health-status').textContent(), 'Refreshing diagnostics…');
  assert.equal(await page.locator('#health-body').isHidden(), true);
  await page.locator('#health-refresh').click();
  assert.equal(gate.waiting(), 1, 'a click during a load starts nothing');
  gate.release({ error: { code: 'internal', message: 'error sending request' } });
  await p.settle();
  assert.equal(await page.locator('#health-status').textContent(), 'Failed to load diagnostics: error sending request');
  assert.equal(await page.locator('#health-status').getAttribute('class'), 'diag-status diag-status-error');

  bridge.answer('get_diagnostics', { value: REPORT });
  bridge.answer('detect_tools', { error: { code: 'internal', message: 'scan failed' } });
  const before = bridge.calls('get_diagnostics').length;
  await page.locator('#health-redetect').click();
  await p.settle();
  assert.equal(await page.locator('#diag-toast').textContent(), 'Could not look for tools: scan failed');
  assert.equal(bridge.calls('get_diagnostics').length, before, 'a failed re-detect does not reload');
  assert.equal(await page.locator('#health-redetect').textContent(), 'Look for tools again');

  bridge.answer('detect_tools', { value: [{}, {}] });
  await page.locator('#health-redetect').click();
  await p.settle();
  assert.equal(await page.locator('#diag-toast').textContent(), 'Found 2 tools.');
  assert.deepEqual(bridge.calls('get_diagnostics').at(-1).args, { forceRefresh: true });
  await page.clock.runFor(4499);
  assert.equal(await page.locator('#diag-toast').isVisible(), true);
  await page.clock.runFor(1);
  assert.equal(await page.locator('#diag-toast').isHidden(), true, 'toast 4.5 s');
  await p.close();
});

test('routing preview: empty prompt, nulls, shortcuts, fallback and failure', async () => {
  const p = await openView(ui, 'diagnostics', { answers: { get_diagnostics: { value: EMPTY }, routing_preview: { value: PREVIEW },
    list_tiers: { value: TIERS } } });
  const { page, bridge } = p;
  await p.settle();
  await page.locator('.diag-tab[data-tab="routing"]').click();
  assert.deepEqual(await texts(page, '#rt-tier option'), ['Auto · let Vorn pick', 'Compass', 'Sprint', 'Deep Think']);
  await page.locator('#rt-prompt').fill('   ');
  await page.locator('#rt-preview').click();
  assert.equal(await page.locator('#diag-toast').textContent(), 'Paste a prompt first.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'rt-prompt');
  assert.equal(bridge.calls('routing_preview').length, 0);

  await page.locator('#rt-prompt').fill('  write a parser  ');
  await page.locator('#rt-system').fill('   ');
  await page.locator('#rt-prompt').press('Control+Enter');
  await p.settle();
  assert.deepEqual(bridge.calls('routing_preview')[0].args,
    { req: { prompt: 'write a parser', system_prompt: null, tier_hint: null } });
  assert.equal(await page.locator('.diag-route-model').textContent(), HOSTILE[2]);
  assert.deepEqual(await texts(page, '.diag-kv-val'), ['code · 87%', '<$0.0001']);
  assert.equal(await page.locator('.diag-badge-warn').textContent(), 'Estimate');
  assert.equal(await page.locator('.diag-route-tier').textContent(), 'Sprint');
  assert.equal(await page.locator('.diag-fallback-note').count(), 1);
  assert.equal(await page.locator('.diag-rationale').textContent(), HOSTILE[3]);
  await p.shot('diagnostics-host-960x680-routing');

  bridge.answer('routing_preview', { value: { ...PREVIEW, fallback_used: false, classifier_category: null, estimated_cost_usd: null } });
  await page.locator('#rt-system').fill('be brief');
  await page.locator('#rt-tier').selectOption('vorn-reasoning');
  await page.locator('#rt-prompt').press('Meta+Enter');
  await p.settle();
  assert.deepEqual(bridge.calls('routing_preview')[1].args.req, { prompt: 'write a parser', system_prompt: 'be brief', tier_hint: 'vorn-reasoning' });
  assert.deepEqual(await texts(page, '.diag-kv-val'), ['—', '—']);
  assert.equal(await page.locator('.diag-badge-warn, .diag-fallback-note').count(), 0);

  bridge.answer('routing_preview', { error: { code: 'bad_request', message: 'prompt is required' } });
  await page.locator('#rt-preview').click();
  await p.settle();
  assert.deepEqual(await texts(page, '#rt-result > *'), ['Preview failed', 'prompt is required']);
  assert.equal(await page.locator('#rt-preview').textContent(), 'Preview Route');
  await p.close();
});

test('support bundle: export from both tabs, terminal lines and copy', async () => {
  const p = await openView(ui, 'diagnostics', { answers: { get_diagnostics: { value: EMPTY },
    export_support_bundle: { value: '/home/u/Downloads/vorn-support-20260613T120000Z.zip' } } });
  const { page, bridge } = p;
  await p.settle();
  // The command answers once it has written: until then the button says
  // what the inspector's export says while the save dialog is open.
  const gate = bridge.hold('export_support_bundle');
  await page.locator('#health-export').click();
  assert.equal(await page.locator('#health-export').textContent(), 'Choose where to save the file…');
  assert.equal(await page.locator('#health-export').isDisabled(), true);
  await p.shot('diagnostics-host-960x680-choosing-where');
  gate.release({ value: '/home/u/Downloads/vorn-support-20260613T120000Z.zip' });
  await p.settle();
  assert.equal(await page.locator('#health-export').textContent(), 'Export support bundle');
  assert.equal(await page.locator('#diag-toast').textContent(), 'Bundle written to /home/u/Downloads/vorn-support-20260613T120000Z.zip');
  assert.equal(await page.locator('#panel-health').isVisible(), true, 'Health stays in view');
  await page.locator('.diag-tab[data-tab="bundle"]').click();
  assert.deepEqual(await texts(page, '#bundle-result > *'), ['Bundle exported', 'Written to /home/u/Downloads/vorn-support-20260613T120000Z.zip']);

  const failed = 'The bundle could not be saved as /media/stick/vorn-support-20260613T120000Z.zip: Read-only file system (os error 30).';
  bridge.answer('export_support_bundle', { error: { code: 'internal', message: failed } });
  await page.locator('#bundle-export').click();
  await p.settle();
  assert.equal(await page.locator('#diag-toast').textContent(), `Export failed: ${failed}`);
  assert.equal(await page.locator('#bundle-result').getAttribute('class'), 'diag-result diag-result-error');
  assert.equal(await page.locator('#bundle-export').textContent(), 'Export bundle');

  // Cancelled in the save dialog: nothing is said to have been written.
  bridge.answer('export_support_bundle', { value: null });
  await page.clock.runFor(10_000);
  await page.locator('#bundle-export').click();
  await p.settle();
  assert.equal(await page.locator('#bundle-result').isHidden(), true);
  assert.equal(await page.locator('#diag-toast').isHidden(), true);
  assert.equal(await page.locator('#bundle-export').textContent(), 'Export bundle');

  await page.locator('#bundle-terminal').click();
  assert.equal(await page.locator('#bundle-terminal').textContent(), 'Shown ↓');
  await page.clock.runFor(900);
  assert.equal(await page.locator('#bundle-terminal').textContent(), 'Show commands');
  const code = await page.locator('.diag-code').textContent();
  assert.match(code, /^export ANTHROPIC_BASE_URL=http:\/\/127\.0\.0\.1:7878$/m);
  await p.shot('diagnostics-host-960x680-bundle');
  await page.getByRole('button', { name: 'Copy commands' }).click();
  assert.deepEqual(await page.evaluate(() => window.__clip), [code]);
  assert.equal(await page.locator('#diag-toast').textContent(), 'Commands copied. Paste them into a terminal.');
  await page.evaluate(() => { window.__clipRefuse = true; });
  await page.getByRole('button', { name: 'Copy commands' }).click();
  assert.equal(await page.locator('#diag-toast').textContent(), 'Copy failed: Write permission denied.');
  await p.close();
});

// Below the form in a small window, the routing test's result is scrolled
// into view and read out by a live line, for a success and a failure.
test('the routing test\'s result is brought into view and announced', async () => {
  const p = await openView(ui, 'shell/index.html?view=diagnostics', { where: 'raw', viewport: { width: 820, height: 560 },
    answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, get_diagnostics: { value: EMPTY },
      list_tiers: { value: TIERS }, routing_preview: { value: { ...PREVIEW, would_route_to_model: 'swift-2' } } } });
  const { page, bridge } = p;
  await page.waitForSelector('.diag-tab[data-tab="routing"]');
  await p.settle();
  await page.locator('.diag-tab[data-tab="routing"]').click();
  const inView = () => page.evaluate(() => {
    const result = document.getElementById('rt-result');
    const box = result.getBoundingClientRect();
    // Its first lines at least, where the result is taller than the window.
    return !result.hidden && box.top >= 0 && box.top < innerHeight - 40 ? true : JSON.stringify([box.top, innerHeight]);
  });
  for (const [answer, said] of [
    [{ value: { ...PREVIEW, would_route_to_tier: 'vorn-fast', would_route_to_model: 'swift-2' } }, 'Would route to Sprint, swift-2.'],
    [{ error: { code: 'internal', message: 'upstream down' } }, 'Preview failed: upstream down'],
  ]) {
    bridge.answer('routing_preview', answer);
    await page.evaluate(() => { for (const e of document.querySelectorAll('*')) if (e.scrollTop) e.scrollTop = 0; });
    await page.locator('#rt-prompt').fill('write a parser');
    await page.locator('#rt-preview').click();
    await p.settle();
    assert.equal(await page.locator('#rt-announce').textContent(), said);
    assert.equal(await page.locator('#rt-announce').getAttribute('role'), 'status');
    assert.equal(await inView(), true, `${said}: the result is in view`);
  }
  await p.close();
});
