// The status pill, pause control and hint for the routing pause.

const PAUSED_HINT = 'Routing paused. Your tools are using their own providers.';
// Pausing puts the tools' files back; a session already running read them
// before and goes on through Vorn.
const PAUSE_TITLE = 'Pause routing. Tool sessions already running keep routing through Vorn until restarted.';

export function derivePauseChrome(input) {
  const { paused = false, proxyState, keyed = false } = input ?? {};
  const offline = proxyState === 'offline';
  if (paused) {
    return {
      pillState: 'paused',
      pillLabel: 'Paused',
      controlLabel: 'Resume routing',
      controlTitle: 'Resume routing',
      controlAction: 'resume',
      controlDisabled: offline,
      hint: PAUSED_HINT,
    };
  }
  const chrome = (pillState, pillLabel, controlDisabled) => ({
    pillState,
    pillLabel,
    controlLabel: 'Pause routing',
    controlTitle: PAUSE_TITLE,
    controlAction: 'pause',
    controlDisabled,
    hint: null,
  });
  if (proxyState === 'running') return keyed ? chrome('live', 'Live', false) : chrome('paused', 'Sign in to route', false);
  if (offline) return chrome('offline', "Vorn's service is not running", true);
  return chrome('paused', 'Stopped', false);
}
