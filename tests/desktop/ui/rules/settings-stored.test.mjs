import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeFailure, serviceAway } from '../../../../desktop/ui/shared/error-text.js';

const s = await import('../../../../desktop/ui/settings/stored-settings.js');
const { deleteFailure } = await import('../../../../desktop/ui/settings/history.js');

const storeWith = (text) => ({ getItem: () => text, setItem() {} });
const DEFAULTS = { cost_cap_daily_usd: null, default_tier: null, tool_tier_overrides: {}, tool_data_share: {},
  telemetry_enabled: false, update_channel: 'stable' };

test('the copy of the record kept while the service is away', () => {
  const rows = [
    { name: 'nothing kept', storage: storeWith(null), want: DEFAULTS },
    { name: 'invalid JSON', storage: storeWith('{nope'), want: DEFAULTS },
    { name: 'JSON that is no record', storage: storeWith('[1]'), want: DEFAULTS },
    { name: 'storage missing', storage: undefined, want: DEFAULTS },
    { name: 'storage throws', storage: { getItem() { throw new Error('denied'); } }, want: DEFAULTS },
    { name: 'a kept record',
      storage: storeWith('{"default_tier":"vorn-fast","cost_cap_daily_usd":2.5,"tool_data_share":{"codex":false},'
        + '"update_channel":"beta","telemetry_enabled":true,"tool_tier_overrides":{"cline":"vorn-reasoning"}}'),
      want: { cost_cap_daily_usd: 2.5, default_tier: 'vorn-fast', tool_tier_overrides: { cline: 'vorn-reasoning' },
        tool_data_share: { codex: false }, telemetry_enabled: true, update_channel: 'beta' } },
    { name: 'members of the wrong type are dropped',
      storage: storeWith('{"default_tier":3,"cost_cap_daily_usd":"5","tool_data_share":{"codex":"no","cline":false},'
        + '"telemetry_enabled":"yes","tool_tier_overrides":[1],"extra":1}'),
      want: { ...DEFAULTS, tool_data_share: { cline: false } } },
  ];
  for (const r of rows) assert.deepEqual(s.loadCache(r.storage), r.want, r.name);
  assert.equal(s.CACHE_KEY, 'vorn.settings.v2');
  const a = s.loadCache(storeWith(null));
  a.tool_data_share.x = true;
  assert.deepEqual(s.loadCache(storeWith(null)).tool_data_share, {}, 'defaults are fresh copies');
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
  assert.equal(s.costCapSaved(2.5), 'Daily cost cap saved: $2.50 a day.');
  assert.equal(s.costCapSaved(null), 'No daily cost cap.');
});

test('tier hint and option labels', () => {
  const tiers = [
    { id: 'vorn-auto', label: 'Pathfinder', description: 'Vorn picks per request', recommended: true },
    { id: 'vorn-fast', label: 'Quick Track', description: 'Fastest + cheapest', recommended: false },
  ];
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
    { id: 'claude-desktop', name: 'claude-desktop', allowed: false },
    { id: 'mystery', name: 'mystery', allowed: true },
    { id: 'cursor', name: 'cursor', allowed: true },
    { id: '{"other":1}', name: '{"other":1}', allowed: true },
  ]);
});

test('failures in the user\'s words', () => {
  const away = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/settings): Could not connect to server' };
  const slow = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/settings): Operation timed out after 10000 milliseconds with 0 bytes received' };
  const rows = [
    [away, "Vorn's service is not running, so the change was not saved."],
    [slow, "Vorn's service did not answer in time, so the change was not saved."],
    [{ code: 'bad_request', message: 'invalid settings: `update_channel` must be one of stable, beta' },
      "Vorn's service did not accept this value, so the change was not saved."],
    [{ code: 'unauthorized', message: 'missing or invalid IPC bearer token; read ~/.vorn/socket-token' },
      "Vorn's service did not accept this window's request, so the change was not saved. Quit Vorn and open it again."],
    [{ code: 'manifest_corrupt', message: 'json: expected value at line 1 column 1' },
      "Vorn's service could not read its settings file, so the change was not saved: json: expected value at line 1 column 1"],
    [{ code: 'busy', message: 'could not acquire lock' },
      "Another program was writing Vorn's settings file, so the change was not saved. Try again in a moment."],
    [new Error('page bridge unavailable: open this window from the Vorn app, not a browser'),
      'The change was not saved: page bridge unavailable: open this window from the Vorn app, not a browser'],
    [undefined, 'The change was not saved: unknown failure'],
  ];
  for (const [err, want] of rows) assert.equal(changeFailure(err), want, JSON.stringify(err));
  assert.equal(serviceAway(away), true);
  assert.equal(serviceAway(slow), false);
  assert.equal(s.readFailure(away),
    "Vorn's service is not running. These are the settings it last had; changes can't be saved until it runs.");
  assert.equal(s.readFailure({ code: 'manifest_corrupt', message: 'json: bad' }),
    "Vorn's service could not give its settings (json: bad). These are the settings it last had.");
  assert.equal(s.loginFailure({ code: 'internal', message: 'autostart: autostart entry not changed: disk full' }),
    'Vorn could not change whether it starts when you log in: autostart entry not changed: disk full');
});

test('reset outcome', () => {
  const away = { code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/settings): connection refused' };
  assert.deepEqual(s.resetToast({ disconnected: [], failed: [] }, {}), { kind: 'ok', text: 'Vorn Desktop reset.' });
  assert.deepEqual(s.resetToast({ failed: [{ tool: 'codex', reason: 'backup missing' }] }, {}),
    { kind: 'warn', text: 'Reset incomplete: could not restore codex: backup missing' });
  assert.deepEqual(s.resetToast({ failed: [] }, { clearError: { code: 'internal', message: 'keychain: locked' },
    settingsError: away, loginError: 'no folder' }),
  { kind: 'warn', text: "Reset incomplete: API key not cleared (keychain: locked); settings not reset (Vorn's service is not running); "
    + 'start at log-in not turned off (no folder)' });
  assert.equal(s.resetFailure(away), "Vorn Desktop could not be reset: Vorn's service is not running");
  assert.equal(s.resetFailure({ code: 'manifest_corrupt', message: 'manifest.json is not valid JSON' }),
    'Vorn Desktop could not be reset: manifest.json is not valid JSON');
  assert.equal(s.resetFailure({ code: 'internal', message: 'error sending request for url (x): operation timed out' }),
    "Vorn Desktop could not be reset: Vorn's service did not answer in time");
  assert.equal(s.setUpFailure({ code: 'internal', message: 'no display' }), 'Set-up could not be opened: no display');
});

test('a failed history deletion', () => {
  assert.equal(deleteFailure({ code: 'internal', message: 'history not deleted: disk I/O error' }),
    'History was not deleted: disk I/O error');
  assert.equal(deleteFailure({ code: 'internal', message: 'error sending request for url (http://127.0.0.1:7878/api/activity): '
    + 'connection refused' }), "History was not deleted: Vorn's service is not running");
  assert.equal(deleteFailure('the window closed'), 'History was not deleted: the window closed');
});

test('the header\'s version and what this copy does about updates', () => {
  assert.deepEqual(['0.3.5', ' 1.0.0-beta.2 ', '', undefined].map(s.versionTitle), ['Vorn 0.3.5', 'Vorn 1.0.0-beta.2', 'Vorn', 'Vorn']);
  assert.match(s.updateHint(true), /^Vorn looks for a newer version each time its window opens/);
  assert.match(s.updateHint(false), /^This copy of Vorn does not update itself\./);
  // Unknown: it promises nothing.
  assert.doesNotMatch(s.updateHint(null), /signed|checks for updates on launch|does not update itself/);
});
