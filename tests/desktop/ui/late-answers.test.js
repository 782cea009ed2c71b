// An answer that arrives after its view was left has nowhere to go: every
// view of the shell drops it without an error, whatever it was waiting for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchUi } from './harness.js';
import { settle } from './page-kit.js';
import { openView, VIEW_ANSWERS } from './views.js';
import * as W from './fixtures/wire.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fails = { error: { code: 'internal', message: 'daemon gone' } };

test('each view drops the answers that come after it was left', async () => {
  const cases = [
    { view: 'diagnostics', cmd: 'get_diagnostics', answer: VIEW_ANSWERS.get_diagnostics },
    { view: 'diagnostics', cmd: 'get_diagnostics', answer: fails },
    { view: 'activity', cmd: 'list_activity', answer: VIEW_ANSWERS.list_activity },
    { view: 'logs', cmd: 'tail_logs', answer: fails, away: 'tools' },
    { view: 'settings', cmd: 'daemon_status', answer: VIEW_ANSWERS.daemon_status },
    { view: 'tools', cmd: 'list_tools', answer: fails },
  ];
  for (const c of cases) {
    const name = `${c.view}, ${c.cmd} ${'error' in c.answer ? 'failing' : 'answering'}`;
    const away = c.away ?? 'logs';
    const p = await openView(ui, `shell/index.html?view=${away}`, { where: 'raw',
      answers: { get_menu: { value: W.menu() }, check_for_update: { value: null }, ...VIEW_ANSWERS } });
    await p.page.waitForSelector(`.view-root[data-view="${away}"]`);
    const gate = p.bridge.hold(c.cmd);
    await p.page.evaluate((v) => { window.__vornShell.navigate(v); }, c.view);
    for (let i = 0; i < 400 && gate.waiting() === 0; i++) await sleep(15);
    assert.equal(gate.waiting(), 1, `${name}: the view asked`);
    await p.page.evaluate((v) => window.__vornShell.navigate(v), away);
    await p.page.waitForSelector(`.view-root[data-view="${away}"]`);
    gate.release(c.answer);
    await settle(p);
    await settle(p);
    assert.deepEqual(p.problems, [], name);
    assert.equal(await p.page.evaluate(() => document.querySelector('#content .view-root').dataset.view), away, name);
    await p.close();
  }
});
