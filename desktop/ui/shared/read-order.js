// The reads of one view, or of one list in it, applied in the order they
// were asked. Answers come back in any order (a poll, a choice and an event
// each ask), so an answer is applied only while no newer read of the same
// thing was asked: a slow answer to an earlier filter, page, day or poll
// never replaces what a later one asked for. A change whose answer is the
// new value (a stored setting) asks as a read does.
//
//   const listReads = readOrder();
//   const newest = listReads.ask();          // as the read is sent
//   const answer = await invoke('list_activity', args);
//   if (!newest()) return;                   // a newer read was asked meanwhile
export function readOrder() {
  let asked = 0;
  return Object.freeze({
    // Counts a read asked now; answers whether it is still the newest.
    ask() {
      const mine = ++asked;
      return () => mine === asked;
    },
  });
}
