// A view's visit, from its mount to its unmount. The shell takes a view's
// markup away when the user leaves it, so what a command answers after that
// has nowhere to go: `keep` drops it, and nothing that waited for it runs.
//
//   const scope = viewScope();
//   mount:   scope.enter();          unmount: scope.leave();
//   const report = await scope.keep(invoke('get_diagnostics'));
export function viewScope() {
  let visit = 0;
  let shown = false;
  const lasts = (mark) => shown && mark === visit;
  return Object.freeze({
    enter() {
      visit += 1;
      shown = true;
      return visit;
    },
    leave() {
      visit += 1;
      shown = false;
    },
    // The visit now, for `lasts` to tell later whether it still goes on.
    mark: () => visit,
    lasts,
    // Settles as `promise` does while this visit lasts; after, never.
    keep(promise) {
      const mark = visit;
      return new Promise((resolve, reject) => {
        Promise.resolve(promise).then(
          (value) => { if (lasts(mark)) resolve(value); },
          (error) => { if (lasts(mark)) reject(error); },
        );
      });
    },
  });
}
