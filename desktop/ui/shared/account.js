// Who the account chip says is signed in.

export function deriveAccount(menu) {
  const status = menu ? menu.status : undefined;
  if (!status) return { signedIn: false, unknown: true, label: 'Checking…' };
  const keyed = status.api_key_configured === true;
  const email = typeof menu.account_email === 'string' && menu.account_email !== '' ? menu.account_email : null;
  return {
    signedIn: keyed || email !== null,
    unknown: false,
    label: email ?? (keyed ? 'Account' : 'Sign in'),
  };
}
