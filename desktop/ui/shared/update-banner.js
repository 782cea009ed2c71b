// The update banner, from what check_for_update answered.

export const UP_TO_DATE_MESSAGE = 'You are up to date.';

export function deriveUpdateBanner(update) {
  const hidden = { visible: false, label: '', version: null };
  if (!update || typeof update !== 'object') return hidden;
  const { version } = update;
  if (version === null || version === undefined) return hidden;
  const text = String(version);
  if (text === '') return hidden;
  return { visible: true, label: `Update available (v${text})`, version: text };
}
