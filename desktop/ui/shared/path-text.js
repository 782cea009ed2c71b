// A path as text that may break only after a "/" (and inside a name only
// when one name alone is wider than its box): the text with a <wbr> after
// every slash.
import { el } from './element.js';

export function pathParts(path) {
  return String(path ?? '').split(/(?<=\/)/).filter((part) => part !== '');
}

export function pathText(path) {
  return pathParts(path).flatMap((part, i) => (i === 0 ? [part] : [el('wbr'), part]));
}
