// The one way a page turns a rejected command into text: "{code}: {message}"
// for an IpcError, the text itself for a plain-text refusal.
export function formatErr(err) {
  if (err == null) return 'Unknown error.';
  if (typeof err === 'string') return err;
  if (typeof err === 'object') {
    // Only an IpcError's code is text; a DOMException's numeric code is not one.
    if (typeof err.code === 'string' && err.code !== '' && err.message != null) return `${err.code}: ${err.message}`;
    if (err.message != null) return String(err.message);
  }
  try {
    const json = JSON.stringify(err);
    if (json !== undefined) return json;
  } catch { /* fall through to plain text */ }
  return String(err);
}

// The message alone, for views that show only that: the record's `message`,
// else its code, else the value as text.
export function errMessage(err) {
  if (err && typeof err === 'object') {
    if (err.message) return String(err.message);
    if (err.code) return String(err.code);
  }
  return err == null ? '' : String(err);
}
