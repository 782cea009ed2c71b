// Where a page is (the shell's view, a Diagnostics tab) kept in its own
// address, without a history entry: a page the desktop loads again after
// its web process ended opens at that address, so where it was.

// `href` with each parameter of `changes` set to its value, or taken out
// when the value is null.
export function withPlace(href, changes) {
  const url = new URL(href);
  for (const [name, value] of Object.entries(changes)) {
    if (value === null || value === undefined) url.searchParams.delete(name);
    else url.searchParams.set(name, String(value));
  }
  return url.href;
}

export function keepPlace(changes) {
  const next = withPlace(location.href, changes);
  if (next !== location.href) history.replaceState(history.state, '', next);
}

// The parameter's value in the page's address; null when it has none.
export function placeOf(name) {
  return new URLSearchParams(location.search).get(name);
}
