import { test } from 'node:test';
import assert from 'node:assert/strict';

const t = await import('../../../../desktop/ui/shared/tier-names.js');

// A stand-in of the page's localStorage; `broken` throws as a full or
// refused one does.
function store({ broken = false, text = null } = {}) {
  const kept = new Map(text == null ? [] : [[t.TIERS_COPY_KEY, text]]);
  return {
    kept,
    getItem: (k) => { if (broken) throw new Error('denied'); return kept.get(k) ?? null; },
    setItem: (k, v) => { if (broken) throw new Error('full'); kept.set(k, v); },
  };
}

test("a tier by the service's name, whatever it is; else by its id", () => {
  const answer = [{ id: 'vorn-fast', label: 'Sprint' }, { id: 'vorn-auto', label: '' }, { label: 'no id' }, null];
  const rows = [
    { name: 'named in a list', tiers: answer, id: 'vorn-fast', want: 'Sprint' },
    { name: 'named in a map', tiers: new Map([['vorn-fast', { label: 'Sprint' }]]), id: 'vorn-fast', want: 'Sprint' },
    { name: 'an empty label', tiers: answer, id: 'vorn-auto', want: 'vorn-auto' },
    { name: 'not listed', tiers: answer, id: 'vorn-reasoning', want: 'vorn-reasoning' },
    { name: 'no list read', tiers: undefined, id: 'vorn-fast', want: 'vorn-fast' },
    { name: 'no tier', tiers: answer, id: null, want: '' },
  ];
  for (const r of rows) assert.equal(t.tierLabel(r.tiers, r.id), r.want, r.name);
  assert.deepEqual(t.tierList(answer), [{ id: 'vorn-fast', label: 'Sprint', description: '', recommended: false },
    { id: 'vorn-auto', label: '', description: '', recommended: false }]);
  assert.deepEqual(t.tierList({ id: 'x' }), []);
});

test("the copy of the service's last list serves a read that failed", () => {
  const s = store();
  const answer = [{ id: 'vorn-fast', label: 'Sprint', description: 'd', recommended: true, extra: 1 }];
  const want = [{ id: 'vorn-fast', label: 'Sprint', description: 'd', recommended: true }];
  assert.deepEqual(t.tiersRead({ ok: false }, s), [], 'nothing kept yet');
  assert.deepEqual(t.tiersRead({ ok: true, value: answer }, s), want);
  assert.deepEqual(t.tiersRead({ ok: false, error: 'away' }, s), want, 'the copy');
  assert.deepEqual(t.tiersRead({ ok: true, value: [] }, s), [], 'an answer replaces the copy');
  assert.deepEqual(t.tiersRead({ ok: false }, s), []);
  for (const [name, broken] of [['unreadable copy', store({ text: '{nope' })], ['refused storage', store({ broken: true })]]) {
    assert.deepEqual(t.tiersRead({ ok: false }, broken), [], name);
    assert.deepEqual(t.tiersRead({ ok: true, value: answer }, broken), want, `${name}: the answer still shows`);
  }
  assert.deepEqual(t.keptTiers(undefined), [], 'no storage');
});
