// The one place a page turns a rejected command into text. Four readings:
// formatErr for logs, shownError wherever a person reads the failure,
// errMessage where only the message is shown, userMessage for a failed
// action a person is told about with a fallback; readFailure,
// failureReason and changeFailure say besides when Vorn's service was away.

// A value as text, or '' for one that cannot say what it is.
function asText(value) {
  try {
    return String(value);
  } catch {
    return '';
  }
}

// "{code}: {message}" for an IpcError, the text itself for a plain-text refusal.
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
  return asText(err);
}

// As formatErr, but an IpcError reads as its message alone: its code is a
// word for the logs ("internal: …"), not for the person.
export function shownError(err) {
  if (err && typeof err === 'object' && typeof err.code === 'string' && typeof err.message === 'string'
    && err.message !== '') return err.message;
  return formatErr(err);
}

// The message alone: the record's `message`, else its code, else the value
// as text.
export function errMessage(err) {
  if (err && typeof err === 'object') {
    if (err.message) return String(err.message);
    if (err.code) return String(err.code);
  }
  return err == null ? '' : asText(err);
}

// What a person reads about a failed action: the refusal's own text or
// message, else `fallback` (a bare code tells them nothing).
export function userMessage(err, fallback) {
  if (typeof err === 'string') return err !== '' ? err : fallback;
  const message = err && typeof err === 'object' ? err.message : undefined;
  return typeof message === 'string' && message !== '' ? message : fallback;
}

const messageOf = (err) => (typeof err?.message === 'string' ? err.message : '');

// Whether a command failed because Vorn's service could not be reached at
// all: the desktop's client could not send the request.
export function serviceAway(err) {
  return /^error sending request for url \(/.test(messageOf(err)) && !/timed out/i.test(messageOf(err));
}

// Vorn's service away or slow, in the user's words; '' for any other failure.
function serviceTrouble(err) {
  if (serviceAway(err)) return "Vorn's service is not running";
  if (/timed out/i.test(messageOf(err))) return "Vorn's service did not answer in time";
  return '';
}

// Why a read failed, as the user reads it: the service away or slow in
// those words, else the message (else the code).
export function readFailure(err) {
  return serviceTrouble(err) || errMessage(err);
}

// Why an action failed, as the user reads it: the service being away or slow
// in those words, else the failure's own message without its code.
export function failureReason(err) {
  return serviceTrouble(err) || shownError(err);
}

// A change to what Vorn's service keeps that failed, as the user reads it:
// what happened, and that nothing was saved.
export function changeFailure(err) {
  const message = messageOf(err) || (typeof err === 'string' ? err : '');
  const trouble = serviceTrouble(err);
  if (trouble) return `${trouble}, so the change was not saved.`;
  switch (err?.code) {
    // The service's refusal names its record's members and values for the
    // programs that call it; the person only needs to know it was refused.
    case 'bad_request':
      return "Vorn's service did not accept this value, so the change was not saved.";
    case 'unauthorized':
      return "Vorn's service did not accept this window's request, so the change was not saved. Quit Vorn and open it again.";
    case 'manifest_corrupt':
      return `Vorn's service could not read its settings file, so the change was not saved: ${message}`;
    case 'busy':
      return "Another program was writing Vorn's settings file, so the change was not saved. Try again in a moment.";
    default:
      return `The change was not saved: ${message || 'unknown failure'}`;
  }
}
