// A path under a home folder ("/home/<user>" or "/Users/<user>") as it reads
// with "~" for that folder; any other path unchanged, a non-text value as ''.
export function tilde(path) {
  if (typeof path !== 'string') return '';
  const m = /^\/(?:Users|home)\/[^/]+(\/.*)?$/s.exec(path);
  return m ? `~${m[1] ?? ''}` : path;
}
