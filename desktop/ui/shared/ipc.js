// The pages' command wrapper: each method invokes one desktop command and
// repeats it once, at once, when it fails for want of authorisation (the
// daemon may have rotated its token between the two calls).
import { bridge, invoke } from './bridge-call.js';

const HTTP_401 = /daemon returned HTTP 401\b/;

export function isUnauthorized(error) {
  if (error === null || error === undefined) return false;
  if (error.code === 'unauthorized') return true;
  const message = typeof error.message === 'string' ? error.message : '';
  return HTTP_401.test(message);
}

export function makeIpc(invoke) {
  const call = async (cmd, args) => {
    const once = () => (args === undefined ? invoke(cmd) : invoke(cmd, args));
    try {
      return await once();
    } catch (error) {
      if (!isUnauthorized(error)) throw error;
      return once();
    }
  };
  return Object.freeze({
    status: () => call('daemon_status'),
    menu: () => call('get_menu'),
    tools: () => call('list_tools'),
    connect: (id) => call('connect_tool', { id }),
    disconnect: (id) => call('disconnect_tool', { id }),
    resetAll: () => call('reset_all'),
    openDrift: (toolId) => call('open_drift_modal', { toolId }),
    openConfig: (toolId) => call('open_config_file', { toolId }),
    tiers: () => call('list_tiers'),
    settings: () => call('get_settings'),
    setToolTier: (toolId, tier) => call('set_tool_tier_override', { toolId, tier }),
    popoverHide: () => call('popover_hide'),
    popoverIsVisible: () => call('popover_is_visible'),
  });
}

// Without a bridge a read answers nothing instead of failing, so a page
// opened in a plain browser shows its empty state.
function bridgeInvoke(cmd, args) {
  if (typeof bridge()?.invoke !== 'function') return Promise.resolve(undefined);
  return invoke(cmd, args);
}

export const ipc = makeIpc(bridgeInvoke);
