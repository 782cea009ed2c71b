// Connects tools one after the other, keeping each success when a later one
// fails (the daemon's batch command would roll them all back).
import { errMessage } from './error-text.js';

const nothing = () => {};
const never = () => false;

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
      const text = errMessage(error);
      failed.push({ id, error: text });
      onProgress({ phase: 'error', id, error: text });
      continue;
    }
    succeeded.push(id);
    onProgress({ phase: 'ok', id });
  }
  return { succeeded, failed };
}
