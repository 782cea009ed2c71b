// Helpers for the view tests: open a view in the bare host or its own page,
// stub the clipboard, and hostile strings for fixtures.
import { pausedClock, viewShown } from './page-kit.js';
import * as W from './fixtures/wire.js';

export const HOSTILE = [
  '<img src=x onerror="window.__pwned=1">',
  '</script><script>window.__pwned=1</script>',
  '\u202Eevil\u202C name',
  'x'.repeat(300),
];

// The clipboard records what is written, or refuses while __clipRefuse is set.
export async function stubClipboard(page) {
  await page.addInitScript(() => {
    window.__clip = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (text) => {
          if (window.__clipRefuse) throw new DOMException('Write permission denied.', 'NotAllowedError');
          window.__clip.push(String(text));
        },
      },
    });
  });
}

export const START = new Date('2026-06-13T12:00:00Z');

const entry = (id, tool, tier, cost) => ({
  summary: { id, tool_id: tool, model_used: 'gpt-5-mini', tier_used: tier, cost_usd: cost, latency_ms: 310,
    ts: new Date(START.getTime() - 20_000).toISOString() }, tokens_in: 900, tokens_out: 200, status_code: 200, error_message: null,
});
// What the daemon answers the five shell views: two requests, two tiers,
// three log lines, a healthy report and two tools.
export const VIEW_ANSWERS = {
  list_activity: { value: [entry('01A', 'codex', 'vorn-fast', 0.0042), entry('01B', 'cursor', 'vorn-auto', 0.15)] },
  get_spend: { value: { today_usd: 0.1542, month_usd: 3.2, today_count: 2, month_count: 40, savings_today_usd: 0.4,
    savings_month_usd: 6.1, by_tier_today: [{ tier: 'vorn-fast', count: 1, spend_usd: 0.0042, fraction: 0.5 },
      { tier: 'vorn-auto', count: 1, spend_usd: 0.15, fraction: 0.5 }] } },
  // Every tier, as the service lists them: the pages name a tier only so.
  list_tiers: { value: [{ id: 'vorn-auto', label: 'Pathfinder', description: 'Vorn picks per request', recommended: true },
    { id: 'vorn-fast', label: 'Quick Track', description: 'Fastest + cheapest', recommended: false },
    { id: 'vorn-standard', label: 'Steady Hand', description: 'Balanced cost and quality', recommended: false },
    { id: 'vorn-reasoning', label: 'Long Mind', description: 'Best quality, slower', recommended: false }] },
  tail_logs: { value: { lines: [
    { ts: START.toISOString(), level: 'INFO', message: 'control api listening on 127.0.0.1:7878' },
    { ts: START.toISOString(), level: 'WARN', message: 'upstream slow: 2400ms' },
    { ts: START.toISOString(), level: 'ERROR', message: 'tool codex: config changed outside vorn' }], truncated: false } },
  get_diagnostics: { value: { daemon_uptime_secs: 3600, upstream_reachable: true, upstream_latency_ms: 84, upstream_tls_valid: true,
    tools_health: [{ tool: 'codex', wired: true, drift_detected: false, last_request_ts: null, last_request_outcome: null }],
    recent_errors: [], generated_at: START.toISOString() } },
  list_tools: { value: [W.wiring('codex', 'routed'), W.wiring('cursor', 'unconfigured')] },
  daemon_status: { value: W.daemonStatus() },
  get_settings: { value: W.settings() },
  reset_settings: { value: W.settings() },
  autostart_status: { value: 'Registered' },
  set_autostart: { value: 'NotRegistered' },
  updates_itself: { value: false },
};

// Opens a view: where 'host' (fragment in the bare host), 'page' (its own
// index.html) or 'raw' (name is the page path, e.g. the shell's). The clock is fake from START unless clock: false.
export async function openView(ui, name, { where = 'host', clock = true, setup, ...options } = {}) {
  const paths = { host: `__fixtures/view-host.html?view=${name}`, page: `${name}/index.html`, raw: name };
  const path = paths[where];
  const p = await ui.open(path, {
    ...options,
    setup: async (page) => {
      if (clock) {
        // Paused from the start: timers run only when a test advances the clock.
        await pausedClock(page, START);
      }
      await stubClipboard(page);
      if (setup) await setup(page);
    },
  });
  if (where === 'host') {
    await p.page.waitForFunction(() => window.__viewHost);
    await p.page.evaluate(() => window.__viewHost.mounted);
  } else if (where === 'page') {
    await viewShown(p);
  }
  return p;
}

export function deferred() {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
}

export const texts = (page, selector) => page.locator(selector).allTextContents();
