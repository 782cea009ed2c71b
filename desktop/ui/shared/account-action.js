// Where a click on the account chip goes: the web dashboard when signed in,
// the settings view otherwise. The caller invokes the answered command.

export const DASHBOARD_URL = 'https://vorn.dev/dashboard';

export function accountClickTarget(signedIn) {
  if (signedIn) return { command: 'open_url', args: { url: DASHBOARD_URL } };
  return { command: 'open_settings', args: {} };
}
