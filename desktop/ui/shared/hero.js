// The popover's headline: how many tools route through Vorn, and whether it runs.

import { deriveToolState } from './status.js';

export function deriveHero(menu) {
  const tools = menu && Array.isArray(menu.tools) ? menu.tools : [];
  const count = tools.filter((tool) => deriveToolState(tool).toggle === 'on').length;
  const running = Boolean(menu && menu.status && menu.status.proxy_state === 'running');
  return {
    count,
    label: count === 1 ? 'tool connected' : 'tools connected',
    sub: running ? 'Routing through Vorn Router' : 'Routing paused',
    running,
  };
}
