// What the user does once Vorn has connected a tool, and the files the
// set-up named. Most tools need nothing: their own command, or the editor
// opened again, sends its requests through Vorn. Where a tool still needs a
// word of its own, `type` is the exact line to type. Pure.
import { tilde } from './tilde.js';

const AFTER_CONNECT = Object.freeze({
  mods: { type: 'mods -m vorn "your prompt"' },
  llm: { type: 'llm -m vorn-auto "your prompt"' },
});

// `{ type }` for a tool that needs a line typed, else null.
export function afterConnect(id) {
  return Object.hasOwn(AFTER_CONNECT, id) ? AFTER_CONNECT[id] : null;
}

// Paths as the user types them (~/...), without blanks or repeats.
export function filePaths(paths) {
  const seen = new Set();
  for (const p of Array.isArray(paths) ? paths : []) {
    const text = tilde(p);
    if (text !== '') seen.add(text);
  }
  return [...seen];
}

// "Changed ~/a and ~/b." for a connect, "Put back ~/a." for a disconnect;
// '' when no file is named.
export function filesSentence(verb, paths) {
  const list = filePaths(paths);
  if (list.length === 0) return '';
  const joined = list.length === 1 ? list[0]
    : `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`;
  return `${verb} ${joined}.`;
}
