import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatErr } from '../../../../desktop/ui/shared/error-text.js';

const s = await import('../../../../desktop/ui/settings/local-settings.js');

const storeWith = (text) => ({ getItem: () => text, setItem() {} });

test('loadLocal', () => {
  const defaults = { default_tier: 'vorn-auto', cost_cap_usd: null, launch_at_login: true, telemetry_enabled: false, tool_data_share: {} };
  const rows = [
    { name: 'nothing stored', storage: storeWith(null), want: defaults },
    { name: 'invalid JSON', storage: storeWith('{nope'), want: defaults },
    { name: 'JSON that is no record', storage: storeWith('[1]'), want: defaults },
    { name: 'storage missing', storage: undefined, want: defaults },
    { name: 'storage throws', storage: { getItem() { throw new Error('denied'); } }, want: defaults },
    { name: 'stored fields overlay the defaults',
      storage: storeWith('{"default_tier":"vorn-fast","cost_cap_usd":2.5,"tool_data_share":{"codex":false}}'),
      want: { ...defaults, default_tier: 'vorn-fast', cost_cap_usd: 2.5, tool_data_share: { codex: false } } },
  ];
  for (const r of rows) assert.deepEqual(s.loadLocal(r.storage), r.want, r.name);
  const a = s.loadLocal(storeWith(null));
  a.tool_data_share.x = true;
  assert.deepEqual(s.loadLocal(storeWith(null)).tool_data_share, {}, 'defaults are fresh copies');
});

test('cost cap', () => {
  const rows = [
    { input: '', want: { value: null } }, { input: '   ', want: { value: null } },
    { input: '-1', want: { error: 'Cost cap must be a non-negative number.' } },
    { input: '1e400', want: { error: 'Cost cap must be a non-negative number.' } },
    { input: 'abc', want: { error: 'Cost cap must be a non-negative number.' } },
    { input: ' 2.5 ', want: { value: 2.5 } }, { input: '0', want: { value: 0 } },
  ];
  for (const r of rows) assert.deepEqual(s.parseCostCap(r.input), r.want, JSON.stringify(r.input));
});

test('tier hint and option labels', () => {
  const tiers = s.FALLBACK_TIERS;
  assert.equal(s.currentTierDescription(tiers, 'vorn-auto'), 'Recommended — Vorn picks per request.');
  assert.equal(s.currentTierDescription(tiers, 'vorn-fast'), 'Fastest + cheapest');
  assert.equal(s.currentTierDescription(tiers, 'gone'), 'Pick a default tier.');
  assert.equal(s.currentTierDescription([{ id: 'x', label: 'X' }], 'x'), '');
  assert.equal(s.tierOptionLabel(tiers[1]), 'Quick Track — Fastest + cheapest');
  assert.equal(s.tierOptionLabel({ id: 'x', label: 'X', description: '' }), 'X');
  assert.equal(s.tierOptionLabel({ id: 'x', label: '', description: 'd' }), 'x');
});

test('privacy ids and names', () => {
  const tools = [
    { id: 'codex', descriptor: { name: 'Codex Nightly' } },
    { id: 'claude-desktop', descriptor: null },
    { id: 'mystery', descriptor: null },
    { id: { value: 'cursor' } },
    { id: { other: 1 }, descriptor: null },
    { id: '', descriptor: null },
  ];
  const rows = s.privacyRows(tools, { 'claude-desktop': false });
  assert.deepEqual(rows, [
    { id: 'codex', name: 'Codex Nightly', allowed: true },
    { id: 'claude-desktop', name: 'Claude Desktop', allowed: false },
    { id: 'mystery', name: 'mystery', allowed: true },
    { id: 'cursor', name: 'Cursor', allowed: true },
    { id: '{"other":1}', name: '{"other":1}', allowed: true },
  ]);
});

test('reset outcome and error text', () => {
  assert.deepEqual(s.resetToast({ disconnected: [], failed: [] }, undefined, formatErr), { kind: 'ok', text: 'Vorn Desktop reset.' });
  assert.deepEqual(s.resetToast({ failed: [{ tool: 'codex', reason: 'backup missing' }] }, undefined, formatErr),
    { kind: 'warn', text: 'Reset incomplete: could not restore codex: backup missing' });
  assert.deepEqual(s.resetToast({ failed: [] }, { code: 'internal', message: 'keychain: locked' }, formatErr),
    { kind: 'warn', text: 'Reset incomplete: API key not cleared (internal: keychain: locked)' });
  const errs = [[undefined, 'Unknown error.'], ['plain', 'plain'], [{ code: 'internal', message: 'm' }, 'internal: m'],
    [{ message: 'only' }, 'only'], [{ x: 1 }, '{"x":1}'], [42, '42']];
  for (const [input, want] of errs) assert.equal(formatErr(input), want);
});
