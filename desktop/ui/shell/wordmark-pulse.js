// The wordmark's pulse while routing is live: its opacity goes from 1 to
// 0.62 and back every 2.4 s. Each change of it makes WebKit, which draws our
// pages without the GPU, paint and hand over a new frame, which wakes its
// processes' threads some thirty times; a CSS animation does that sixty
// times a second and kept a fifth of a core busy. So the curve is held at
// each end for half the period, and nothing runs while the window is hidden
// or minimised, or when the user asks for reduced motion.

export const PULSE = Object.freeze({ periodMs: 2400, low: 0.62, steps: 2 });

// The wordmark's opacity `elapsedMs` into the pulse: the smooth curve's
// value at the start of the step under way.
export function pulseOpacity(elapsedMs, pulse = PULSE) {
  const stepMs = pulse.periodMs / pulse.steps;
  const step = Math.floor((elapsedMs % pulse.periodMs) / stepMs);
  const depth = (1 - Math.cos((2 * Math.PI * step) / pulse.steps)) / 2;
  return Math.round((1 - (1 - pulse.low) * depth) * 1000) / 1000;
}

// How long the opacity at `elapsedMs` holds before the next step.
export function msToNextStep(elapsedMs, pulse = PULSE) {
  const stepMs = pulse.periodMs / pulse.steps;
  return stepMs - (elapsedMs % stepMs);
}

// Whether the wordmark pulses at all.
export function pulseWanted({ live, hidden, reducedMotion }) {
  return live === true && hidden !== true && reducedMotion !== true;
}

// Drives `element`'s opacity while pulseWanted holds for what update() last
// said; between, the element keeps its own opacity. The clock and timers are
// injectable for tests.
export function createPulse(element, { now = () => performance.now(), setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let timer = null;
  let startedAt = 0;
  let state = { live: false, hidden: false, reducedMotion: false };

  const tick = () => {
    const elapsed = now() - startedAt;
    element.style.opacity = String(pulseOpacity(elapsed));
    timer = setTimer(tick, msToNextStep(elapsed));
  };
  const stop = () => {
    if (timer === null) return;
    clearTimer(timer);
    timer = null;
    element.style.removeProperty('opacity');
  };

  return {
    update(changes) {
      state = { ...state, ...changes };
      if (!pulseWanted(state)) {
        stop();
        return;
      }
      if (timer !== null) return;
      startedAt = now();
      tick();
    },
    running: () => timer !== null,
  };
}
