import { test } from 'node:test';
import assert from 'node:assert/strict';

const { withPlace } = await import('../../../../desktop/ui/shared/page-place.js');

test('a place set, replaced and taken out, the rest of the address kept', () => {
  const rows = [
    ['vorn-ui://app/shell/index.html', { view: 'logs' }, 'vorn-ui://app/shell/index.html?view=logs'],
    ['vorn-ui://app/shell/index.html?mock=1&view=tools', { view: 'diagnostics', tab: null },
      'vorn-ui://app/shell/index.html?mock=1&view=diagnostics'],
    ['vorn-ui://app/shell/index.html?view=diagnostics&tab=routing', { view: 'logs', tab: null },
      'vorn-ui://app/shell/index.html?view=logs'],
    ['vorn-ui://app/diagnostics/index.html', { tab: 'bundle' }, 'vorn-ui://app/diagnostics/index.html?tab=bundle'],
    ['vorn-ui://app/drift/index.html?tool=a%26b%20c', { tab: null }, 'vorn-ui://app/drift/index.html?tool=a%26b+c'],
    ['https://app.vorn.invalid/shell/index.html#x', { view: 'a b&c' }, 'https://app.vorn.invalid/shell/index.html?view=a+b%26c#x'],
  ];
  for (const [href, changes, want] of rows) assert.equal(withPlace(href, changes), want, `${href} ${JSON.stringify(changes)}`);
});
