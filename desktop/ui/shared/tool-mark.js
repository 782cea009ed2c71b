// A tool as the views name it: its icon and its name (the connectors' name,
// else the id the tool gave itself); a dash for a request of no tool.
import { el, glyph } from './element.js';
import { iconFor } from './tool-icons.js';

export function toolMark(id, name, cls = '') {
  if (typeof id !== 'string' || id === '') return el('span', { class: cls || null }, '—');
  return el('span', { class: `${cls} tool-mark`.trim() },
    glyph(iconFor(id), { class: 'tool-mark-icon' }),
    el('span', { class: 'tool-mark-name' }, typeof name === 'string' && name !== '' ? name : id));
}
