// The wordmark's stepped pulse, imported directly (no browser).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PULSE, pulseOpacity, msToNextStep, pulseWanted, createPulse } from '../../../desktop/ui/shell/wordmark-pulse.js';

test('the pulse goes from 1 down to 0.62 and back every 2.4 s, held at each end', () => {
  const stepMs = PULSE.periodMs / PULSE.steps;
  assert.equal(PULSE.periodMs, 2400);
  // Each step is a frame through WebKit, some thirty wake-ups of its threads:
  // more than two a period keep a shown, idle shell over fifty a second.
  assert.ok(stepMs >= PULSE.periodMs / 2, `${stepMs} ms a step`);
  const rows = [
    { name: 'start', at: 0, opacity: 1 },
    { name: 'held through the first step', at: stepMs - 1, opacity: 1 },
    { name: 'half way', at: PULSE.periodMs / 2, opacity: 0.62 },
    { name: 'a period later, the same', at: PULSE.periodMs + PULSE.periodMs / 2, opacity: 0.62 },
    { name: 'back at the top', at: PULSE.periodMs, opacity: 1 },
  ];
  for (const row of rows) assert.equal(pulseOpacity(row.at), row.opacity, row.name);
  const levels = new Set();
  for (let at = 0; at < PULSE.periodMs; at += stepMs) levels.add(pulseOpacity(at));
  assert.equal(levels.size, PULSE.steps / 2 + 1, 'each level on the way down is met again on the way up');
  for (const level of levels) assert.ok(level >= 0.62 && level <= 1, String(level));
});

test('a step holds until the next step begins', () => {
  const stepMs = PULSE.periodMs / PULSE.steps;
  assert.equal(msToNextStep(0), stepMs);
  assert.equal(msToNextStep(stepMs - 10), 10);
  assert.equal(msToNextStep(stepMs), stepMs);
});

test('only a live, shown wordmark without reduced motion pulses', () => {
  const rows = [
    { state: { live: true, hidden: false, reducedMotion: false }, want: true },
    { state: { live: false, hidden: false, reducedMotion: false }, want: false },
    { state: { live: true, hidden: true, reducedMotion: false }, want: false },
    { state: { live: true, hidden: false, reducedMotion: true }, want: false },
  ];
  for (const { state, want } of rows) assert.equal(pulseWanted(state), want, JSON.stringify(state));
});

// A clock and timers that move only when told.
function fakeTime() {
  let now = 0;
  const timers = new Map();
  let next = 1;
  return {
    now: () => now,
    setTimer: (fn, ms) => { timers.set(next, { fn, at: now + ms }); return next++; },
    clearTimer: (id) => timers.delete(id),
    pending: () => timers.size,
    run(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

function fakeElement() {
  const style = { opacity: '', removeProperty(name) { this[name] = ''; } };
  return { style };
}

test('the pulse sets the opacity once a step, and stops and lets go of it when it is no longer wanted', () => {
  const time = fakeTime();
  const element = fakeElement();
  const pulse = createPulse(element, time);
  const seen = [];
  const watch = (ms) => {
    for (let t = 0; t < ms; t += 100) {
      time.run(100);
      if (seen.at(-1) !== element.style.opacity) seen.push(element.style.opacity);
    }
  };

  pulse.update({ live: true });
  assert.equal(element.style.opacity, '1');
  seen.push('1');
  watch(PULSE.periodMs);
  assert.equal(seen.length - 1, PULSE.steps, `one change a step: ${seen}`);
  assert.ok(seen.includes('0.62'));

  for (const stop of [{ hidden: true }, { reducedMotion: true }, { live: false }]) {
    pulse.update(stop);
    assert.equal(pulse.running(), false, JSON.stringify(stop));
    assert.equal(element.style.opacity, '', 'the stylesheet\'s opacity again');
    assert.equal(time.pending(), 0, 'no timer left behind');
    time.run(PULSE.periodMs);
    assert.equal(element.style.opacity, '');
    pulse.update({ hidden: false, reducedMotion: false, live: true });
    assert.equal(pulse.running(), true);
  }
  pulse.update({ live: true });
  assert.equal(time.pending(), 1, 'a second update while running adds no timer');
});
