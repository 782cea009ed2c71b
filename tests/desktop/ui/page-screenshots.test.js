// Screenshots of the shell, tools view, drift dialog and wizard states at
// their window sizes (960 x 680 shell, 540 x 560 wizard, 560 x 460 drift),
// written under build/ui-screenshots/ for a person to look at.
import { test, before, after } from 'node:test';
import { launchUi } from './harness.js';
import { until, pausedClock, advance, settle, veilGone, viewShown, scanAnswered } from './page-kit.js';
import * as W from './fixtures/wire.js';
import { CURSOR_DIFF } from './fixtures/diff.js';

let ui;
before(async () => { ui = await launchUi(); });
after(async () => { await ui?.close(); });

const MIXED = [
  W.wiring('codex', 'routed', { wired: true, name: 'Codex CLI', version: '0.42.0' }),
  W.wiring('claude-code', 'routed', { wired: true, name: 'Claude Code', version: '1.0.3' }),
  W.wiring('cline', 'drifted', { wired: true, name: 'Cline' }),
  W.wiring('roo-code', 'orphaned', { detected: false, wired: true }),
  W.wiring('cursor', 'unconfigured', { name: 'Cursor' }),
  W.wiring('aider', 'unconfigured', { detected: false }),
  W.wiring(`long-${W.HOSTILE.long}`, 'disconnected', { wired: true, name: W.HOSTILE.long }),
];

async function shell(list, menu, extra = {}, viewport = { width: 960, height: 680 }) {
  const p = await ui.open('shell/index.html', {
    viewport,
    answers: { get_menu: { value: menu }, check_for_update: { value: null }, list_tools: { value: list }, ...extra },
    setup: pausedClock,
  });
  await until(p, () => document.getElementById('ct-loading')?.hidden, undefined, { what: 'tools' });
  await veilGone(p);
  await settle(p);
  return p;
}

test('shell and tools view', async () => {
  let p = await shell(MIXED, W.menu({ tools: MIXED }));
  await p.shot('shell-tools-table');
  await p.page.click('.ct-row[data-id="cline"] .ct-more');
  await p.shot('shell-tools-row-menu');
  await p.page.keyboard.press('Escape');
  await p.page.click('#ct-setup-all');
  await until(p, () => document.querySelector('.ct-sheet'));
  await p.shot('shell-tools-connect-all-sheet');
  await p.page.keyboard.press('Escape');
  await p.page.click('#ct-header-menu');
  await p.page.click('.ct-menu-item');
  await until(p, () => document.querySelector('.ct-sheet'));
  await p.shot('shell-tools-disconnect-all-sheet');
  await p.close();

  const detected = [W.wiring('codex', 'unconfigured', { name: 'Codex CLI' }), W.wiring('cursor', 'unconfigured', { name: 'Cursor' }), W.wiring('zed', 'orphaned', { detected: false })];
  p = await shell(detected, W.menu({ tools: detected }, {}), {}, { width: 820, height: 560 });
  await p.shot('shell-tools-zero-detected-820x560');
  await p.close();

  const paused = W.menu({ paused: true, tools: MIXED, account_email: '  zoe@example.com' });
  p = await shell(MIXED, paused, { check_for_update: { value: { version: '0.4.0', notes: null, current: '0.3.5' } } });
  await until(p, () => !document.getElementById('update-bar').hidden);
  await p.shot('shell-paused-update-bar');
  p.bridge.answer('get_menu', { error: { code: 'internal', message: 'connection refused' } });
  p.bridge.answer('list_tools', { error: { code: 'internal', message: 'error sending request: connection refused' } });
  await advance(p, 15000);
  await p.shot('shell-offline-load-failed');
  await p.close();

  p = await shell([], W.menu({ account_email: null }, { api_key_configured: false }), {
    detect_tools: { value: [W.descriptor('codex', { name: 'Codex CLI' }), W.descriptor('cursor', { name: 'Cursor' })] },
    get_api_key_status: { value: { configured: false, key_tail: null } },
  });
  await until(p, () => document.querySelector('#sheet-host .onboard'));
  await scanAnswered(p);
  await advance(p, 1300);
  await p.shot('shell-wizard-sheet-found');
  // From the keyboard: the second tool row unticked, with its focus ring.
  for (const key of ['Tab', 'Tab', 'Space']) await p.page.keyboard.press(key);
  await p.shot('shell-wizard-sheet-keyboard');
  await p.close();
});

test('drift dialog', async () => {
  const open = async (query, list, viewport = { width: 560, height: 460 }) => {
    const p = await ui.open(`drift/index.html${query}`, {
      viewport, answers: { list_tools: { value: list }, tool_config_diff: { value: CURSOR_DIFF } }, setup: pausedClock,
    });
    await until(p, () => document.getElementById('drift-body').textContent !== 'Loading\u2026');
    return p;
  };
  let p = await open('?tool=codex', [W.wiring('codex', 'drifted', { wired: true, name: 'Codex CLI' })]);
  await p.shot('drift-compact');
  await p.page.click('#drift-toggle-diff');
  await until(p, () => document.querySelector('.diff-line'));
  await p.shot('drift-expanded');
  await p.page.click('#drift-toggle-diff');
  await p.page.click('#drift-keep');
  await p.shot('drift-keep-confirm');
  await p.close();
  p = await open('', []);
  await p.shot('drift-no-tool');
  await p.close();
  p = await open('?tool=x', [W.wiring('x', 'drifted', { wired: true, name: W.HOSTILE.long })], { width: 480, height: 320 });
  await p.shot('drift-long-name');
  await p.close();
});

// Runs the paused clock until the wizard shows the screen.
async function advanceTo(p, name) {
  for (let i = 0; i < 100; i++) {
    if (await p.page.evaluate((n) => document.querySelector('.screen.active')?.dataset.screen === n, name)) return;
    await advance(p, 100);
  }
  throw new Error(`the wizard never showed ${name}`);
}

test('wizard window screens', async () => {
  const tools = [W.descriptor('codex', { name: 'Codex CLI' }), W.descriptor('cursor', { name: 'Cursor' }),
    W.descriptor('cline', { name: 'Cline', config_path: 'C:\\Users\\ann\\AppData\\Roaming\\Code\\User\\settings.json' })];
  const p = await ui.open('wizard/index.html', {
    viewport: { width: 540, height: 560 },
    answers: {
      detect_tools: { value: tools },
      get_api_key_status: { value: { configured: false, key_tail: null } },
      set_api_key: { value: { configured: true, key_tail: 'WXYZ' } },
      connect_tools_batch: { value: { installed: [], failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } },
      set_autostart: { value: 'Registered' },
      reset_all: { value: { disconnected: [], failed: [] } },
      list_tools: { value: [W.wiring('cursor', 'routed', { wired: true, name: 'Cursor' })] },
    },
    setup: pausedClock,
  });
  await viewShown(p);
  await settle(p);
  await p.shot('wizard-scan');
  await advanceTo(p, 'found');
  await p.shot('wizard-found-signed-out');
  await p.page.click('#connectBtn');
  await p.page.fill('#paste-key', 'vk-abcdefghijklmnopWXYZ');
  await p.shot('wizard-key');
  const gate = p.bridge.hold('connect_tools_batch');
  await p.page.click('#useKeyBtn');
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'found');
  await p.shot('wizard-found-signed-in');
  await p.page.click('#connectBtn');
  await until(p, () => document.querySelectorAll('#wireList .wire-row').length === 2);
  await p.shot('wizard-wiring');
  gate.release({ value: { installed: [], failed: { tool: 'cline', reason: 'io: permission denied writing /home/ann/.config/Code/User/settings.json' },
    rolled_back: ['codex'], rollback_failures: [], preflight_path: '/p' } });
  await until(p, () => document.querySelector('.screen.active')?.dataset.screen === 'failed');
  await p.shot('wizard-wiring-failed');
  p.bridge.answer('connect_tools_batch', { value: { installed: [], failed: null, rolled_back: [], rollback_failures: [], preflight_path: '/p' } });
  await p.page.click('[data-action="retry-wiring"]');
  await advanceTo(p, 'live');
  await p.shot('wizard-live');
  const reset = p.bridge.hold('reset_all');
  await p.page.click('[data-action="replay"]');
  await settle(p);
  await p.shot('wizard-restoring');
  reset.release({ value: { disconnected: [], failed: [] } });
  await p.close();
});
