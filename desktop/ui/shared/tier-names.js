// Vorn's tiers by the names its service gives them (list_tiers). A page
// names a tier only from that answer, or from this computer's copy of the
// last one while the service cannot be asked; where neither names it, the
// tier's id stands in.

// The tier a request keeps while none is chosen: every tool Vorn wires names it.
export const UNCHOSEN_TIER = 'vorn-auto';

// The copy every page keeps of the service's last list (the pages share one
// origin, so one page's read serves the others).
export const TIERS_COPY_KEY = 'vorn.tiers.v1';

// The tiers of a list_tiers answer that have an id, in its order, each with
// the members the pages read; anything else gives none.
export function tierList(answer) {
  if (!Array.isArray(answer)) return [];
  return answer.filter((t) => typeof t?.id === 'string' && t.id !== '').map((t) => ({
    id: t.id,
    label: typeof t.label === 'string' ? t.label : '',
    description: typeof t.description === 'string' ? t.description : '',
    recommended: t.recommended === true,
  }));
}

// The label of tier `id` among `tiers` (a list as answered, or a Map by id);
// the id itself when they give it no label.
export function tierLabel(tiers, id) {
  if (id === null || id === undefined || id === '') return '';
  const found = tiers instanceof Map ? tiers.get(id) : tierList(tiers).find((t) => t.id === id);
  return typeof found?.label === 'string' && found.label !== '' ? found.label : String(id);
}

function pageStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

// The tiers of the service's answer, kept as this computer's copy.
export function keepTiers(answer, storage = pageStorage()) {
  const list = tierList(answer);
  try {
    storage.setItem(TIERS_COPY_KEY, JSON.stringify(list));
  } catch { /* full or unavailable: nothing kept */ }
  return list;
}

// The tiers of the copy the last answer left; none without one.
export function keptTiers(storage = pageStorage()) {
  try {
    const text = storage.getItem(TIERS_COPY_KEY);
    return text == null ? [] : tierList(JSON.parse(text));
  } catch {
    return [];
  }
}

// The tiers to show after a read that settled as `read` ({ ok, value }):
// the answer, kept; else the copy.
export function tiersRead(read, storage = pageStorage()) {
  return read?.ok && Array.isArray(read.value) ? keepTiers(read.value, storage) : keptTiers(storage);
}
