// Connects tools one after the other, keeping each success when a later one
// fails (the daemon's batch command would roll them all back).

const nothing = () => {};
const never = () => false;

function errorText(error) {
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  try {
    return String(error);
  } catch {
    return 'error';
  }
}

export async function connectAll(ids, { connectOne, onProgress = nothing, shouldAbort = never } = {}) {
  if (typeof connectOne !== 'function') throw new TypeError('connectAll needs connectOne');
  const succeeded = [];
  const failed = [];
  for (const id of ids ?? []) {
    if (await shouldAbort()) break;
    onProgress({ phase: 'start', id });
    try {
      await connectOne(id);
    } catch (error) {
      const text = errorText(error);
      failed.push({ id, error: text });
      onProgress({ phase: 'error', id, error: text });
      continue;
    }
    succeeded.push(id);
    onProgress({ phase: 'ok', id });
  }
  return { succeeded, failed };
}
