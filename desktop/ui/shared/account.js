// Who the account chip says is signed in, and whether there is an account
// line at all: as in the tray, a signed-in account shows its e-mail and
// sign-in is offered only while no key is in use, so a key the user pasted
// (the service holds a key, no account e-mail) has no account line.

export function deriveAccount(menu) {
  const status = menu ? menu.status : undefined;
  if (!status) return { signedIn: false, unknown: true, shown: true, label: 'Checking…' };
  const keyed = status.api_key_configured === true;
  const email = typeof menu.account_email === 'string' && menu.account_email !== '' ? menu.account_email : null;
  return {
    signedIn: keyed || email !== null,
    unknown: false,
    shown: email !== null || !keyed,
    label: email ?? (keyed ? 'Account' : 'Sign in'),
  };
}
