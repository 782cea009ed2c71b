// Development stand-in for the desktop bridge: canned answers, so the pages
// can be viewed in a plain browser with ?mock=1. The shell's start-up script
// loads it only when no real bridge exists; the desktop never serves a page
// that loads it. Same surface as the real bridge.
(() => {
  'use strict';
  if (window.__vornBridge) return;

  const now = Date.now();
  const iso = (msAgo) => new Date(now - msAgo).toISOString();
  const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  const descriptor = (id, name) => ({ id, name, version: '1.0.0', config_path: `/home/dev/.config/${id}/config.json`, extra_paths: [] });
  const receipt = (tool) => ({
    tool,
    managed_hash: 'a'.repeat(64),
    config_path: `/home/dev/.config/${tool}/config.json`,
    backup_dir: `/home/dev/.vorn/backups/${tool}`,
    proxy_base: 'http://127.0.0.1:7878',
    installed_at: iso(86400000),
  });
  const tools = [
    { descriptor: descriptor('claude-code', 'Claude Code'), id: 'claude-code', status: 'routed', receipt: receipt('claude-code') },
    { descriptor: descriptor('codex', 'Codex'), id: 'codex', status: 'unconfigured', receipt: null },
    { descriptor: descriptor('cursor', 'Cursor'), id: 'cursor', status: 'drifted', receipt: receipt('cursor') },
    { descriptor: null, id: 'gemini', status: 'unconfigured', receipt: null },
    { descriptor: null, id: 'goose', status: 'orphaned', receipt: null },
  ];
  const state = { paused: false, keyed: true, login: 'Registered' };
  const defaultSettings = () => ({ cost_cap_daily_usd: null, default_tier: null, tool_tier_overrides: {},
    tool_data_share: {}, telemetry_enabled: false, update_channel: 'stable' });
  let settings = defaultSettings();
  const change = (apply) => { apply(settings); return settings; };

  const status = () => ({
    ipc_version: '1',
    daemon_version: '0.3.5',
    uptime_secs: 3723,
    api_key_configured: state.keyed,
    upstream_base: 'https://api.vorn.dev',
    listen_port: 7878,
    proxy_state: 'running',
    paused: state.paused,
  });
  const summary = (i) => ({
    id: `01JF${String(i).padStart(22, '0')}`,
    tool_id: null,
    model_used: ['swift-2', 'steady-4', 'deep-7'][i % 3],
    tier_used: ['vorn-fast', 'vorn-standard', 'vorn-reasoning'][i % 3],
    cost_usd: 0.0012 * (i + 1),
    latency_ms: 300 + 41 * i,
    ts: iso((20 - i) * 60000),
  });
  const entry = (i) => ({ summary: summary(i), tokens_in: 800 + i, tokens_out: 200 + i, status_code: i === 7 ? 429 : 200, error_message: null });
  const logLine = (i) => ({
    ts: iso((40 - i) * 1000),
    level: ['INFO', 'INFO', 'DEBUG', 'WARN', 'ERROR'][i % 5],
    message: `request routed tier=vorn-fast latency_ms=${300 + i}`,
  });
  const tool = (id) => tools.find((t) => t.id === id);
  const fail = (code, message) => { throw { code, message }; };

  const answers = {
    daemon_status: status,
    get_menu: () => ({
      status: status(),
      account_email: state.keyed ? 'dev@example.org' : null,
      spend_today_usd: 0.42,
      savings_today_usd: 1.37,
      tools,
      last_route: summary(19),
      unread_notifications: 0,
      built_at: iso(0),
      paused: state.paused,
    }),
    list_tools: () => tools,
    detect_tools: () => tools.filter((t) => t.descriptor).map((t) => t.descriptor),
    connect_tool: ({ id }) => {
      const t = tool(id) ?? fail('tool_not_found', `unknown tool ${id}`);
      t.status = 'routed';
      t.receipt = receipt(id);
      setTimeout(() => dispatch({ event: 'vorn://tool-wired', payload: id }), 0);
      return t.receipt;
    },
    disconnect_tool: ({ id }) => {
      const t = tool(id) ?? fail('tool_not_found', `unknown tool ${id}`);
      t.status = 'disconnected';
      setTimeout(() => dispatch({ event: 'vorn://tool-unwired', payload: id }), 0);
      return { tool: id, restored_from_backup: true };
    },
    tool_config_diff: ({ id }) => ({ tool: id, files: [] }),
    reset_all: () => ({ disconnected: [], failed: [] }),
    proxy_pause: () => { state.paused = true; return { disconnected: [], failed: [] }; },
    proxy_resume: () => { state.paused = false; return { connected: [], failed: [] }; },
    get_api_key_status: () => ({ configured: state.keyed, key_tail: state.keyed ? 'x9Qz' : null }),
    set_api_key: () => { state.keyed = true; return { configured: true, key_tail: 'x9Qz' }; },
    clear_api_key: () => { state.keyed = false; return { configured: false, key_tail: null }; },
    begin_browser_signin: () => ({ configured: true, key_tail: 'x9Qz' }),
    cancel_browser_signin: () => false,
    list_activity: ({ limit, before, errorsOnly } = {}) => Array.from({ length: 20 }, (_, i) => entry(i))
      .filter((e) => (!errorsOnly || e.status_code >= 400) && (!before || e.summary.id < before))
      .slice(-(limit || 50)),
    get_spend_days: ({ days } = {}) => Array.from({ length: days || 30 }, (_, i) => {
      const back = (days || 30) - 1 - i;
      const fast = 0.02 * ((i * 7) % 5);
      const standard = 0.05 * ((i * 3) % 4);
      const reasoning = i % 6 === 0 ? 0.3 : 0;
      const total = fast + standard + reasoning;
      const slice = (tier, spend, count) => ({ tier, count, spend_usd: spend, fraction: total > 0 ? spend / total : 0 });
      return {
        day: new Date(now - back * 86400000).toISOString().slice(0, 10),
        count: 10 + i, spend_usd: total, savings_usd: total * 2,
        by_tier: [slice('vorn-reasoning', reasoning, 1), slice('vorn-standard', standard, 4), slice('vorn-fast', fast, 5 + i)]
          .filter((s) => s.spend_usd > 0),
      };
    }),
    export_activity_csv: ({ fromDay, toDay }) => `/home/dev/Downloads/vorn-activity-${fromDay}-to-${toDay}.csv`,
    delete_history: () => ({ deleted: 311 }),
    get_activity_detail: ({ id }) => ({
      entry: entry(3),
      classifier_category: 'code_edit',
      classifier_confidence: 0.82,
      engines_applied: ['classifier', 'cost'],
      candidates_considered: ['swift-2', 'steady-4'],
      rationale: `short edit, quick tier is enough (${id})`,
      cost_vs_flagship_usd: 0.018,
      baseline_flagship_model: 'deep-7',
    }),
    get_spend: () => ({
      day: new Date(now).toISOString().slice(0, 10), month: new Date(now).toISOString().slice(0, 7),
      today_usd: 0.42, month_usd: 6.1, today_count: 20, month_count: 311,
      savings_today_usd: 1.37, savings_month_usd: 19.2,
      by_tier_today: [
        { tier: 'vorn-fast', count: 12, spend_usd: 0.12, fraction: 0.29 },
        { tier: 'vorn-standard', count: 6, spend_usd: 0.18, fraction: 0.43 },
        { tier: 'vorn-reasoning', count: 2, spend_usd: 0.12, fraction: 0.28 },
      ],
    }),
    list_tiers: () => [
      { id: 'vorn-auto', label: 'Pathfinder', description: 'Picks the tier for each request.', recommended: true },
      { id: 'vorn-fast', label: 'Quick Track', description: 'Fast answers for small edits.', recommended: false },
      { id: 'vorn-standard', label: 'Steady Hand', description: 'Everyday coding work.', recommended: false },
      { id: 'vorn-reasoning', label: 'Long Mind', description: 'Hard problems, slower.', recommended: false },
    ],
    tail_logs: ({ lines } = {}) => ({ lines: Array.from({ length: 40 }, (_, i) => logLine(i)).slice(-(lines || 100)), truncated: true }),
    get_diagnostics: () => ({
      daemon_uptime_secs: 3723,
      upstream_reachable: true,
      upstream_latency_ms: 84,
      upstream_tls_valid: true,
      tools_health: tools.map((t) => ({ tool: t.id, wired: Boolean(t.receipt), drift_detected: t.status === 'drifted', last_request_ts: null, last_request_outcome: null })),
      recent_errors: [logLine(4)],
      generated_at: iso(0),
    }),
    routing_preview: ({ req } = {}) => {
      if (!req || !req.prompt) fail('bad_request', 'prompt is required');
      return {
        would_route_to_tier: 'vorn-fast', would_route_to_model: 'swift-2', classifier_category: 'code_edit',
        classifier_confidence: 0.77, estimated_cost_usd: 0.0009, rationale: 'short prompt', fallback_used: false,
      };
    },
    export_support_bundle: () => '/home/dev/Downloads/vorn-support-20261214T120000Z.zip',
    check_for_update: () => null,
    updates_itself: () => false,
    install_update: () => fail('internal', 'This copy of Vorn does not update itself. It is updated the way it was installed: through your package manager, or by installing a newer release.'),
    get_settings: () => settings,
    set_default_tier: ({ tier }) => change((s) => { s.default_tier = tier; }),
    set_tool_tier_override: ({ toolId, tier }) => change((s) => {
      if (tier == null) delete s.tool_tier_overrides[toolId];
      else s.tool_tier_overrides[toolId] = tier;
    }),
    set_cost_cap: ({ usdPerDay }) => change((s) => { s.cost_cap_daily_usd = usdPerDay ?? null; }),
    set_telemetry: ({ enabled }) => change((s) => { s.telemetry_enabled = enabled; }),
    set_update_channel: ({ channel }) => change((s) => { s.update_channel = channel; }),
    set_tool_data_share: ({ toolId, allow }) => change((s) => {
      if (allow) delete s.tool_data_share[toolId];
      else s.tool_data_share[toolId] = false;
    }),
    reset_settings: () => { settings = defaultSettings(); return settings; },
    autostart_status: () => state.login,
    set_autostart: ({ enabled }) => { state.login = enabled ? 'Registered' : 'NotRegistered'; return state.login; },
    popover_is_visible: () => false,
    open_config_file: ({ toolId }) => { if (!tool(toolId)) fail('tool_not_found', `unknown tool ${toolId}`); return null; },
  };
  for (const name of ['open_url', 'open_drift_modal', 'open_settings', 'open_wizard', 'close_wizard', 'open_routing_inspector',
    'open_logs', 'open_diagnostics', 'popover_hide', 'log_frontend', 'quit_app']) {
    answers[name] = () => null;
  }

  const listeners = new Map();

  async function invoke(cmd, args = {}) {
    await new Promise((r) => setTimeout(r, 120)); // a daemon round trip, roughly
    const answer = answers[cmd];
    if (!answer) throw `command ${cmd} not found`;
    return clone(answer(args));
  }

  async function listen(event, fn) {
    const entry = { fn };
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => { listeners.get(event)?.delete(entry); };
  }

  function dispatch({ event, payload = null } = {}) {
    for (const { fn } of [...(listeners.get(event) ?? [])]) {
      try { fn({ event, payload }); } catch (e) { console.error(e); }
    }
  }

  const bridge = Object.freeze({
    invoke,
    listen,
    window: Object.freeze({ close: async () => window.close(), minimize: async () => null, toggleMaximize: async () => null }),
    app: Object.freeze({ getVersion: async () => '0.3.5' }),
    _dispatch: dispatch,
  });
  Object.defineProperty(window, '__vornBridge', { value: bridge, writable: false, enumerable: false, configurable: false });
  console.info('vorn: development bridge with canned answers (?mock=1)');
})();
