// The accessibility audit of the page tests: axe-core (pinned in this
// harness's lockfile) over the page as it is now, with the WCAG 2.1 A and AA
// rules. The harness runs it at every screenshot and when a page is closed;
// critical and serious findings fail the test, the others are written to
// build/ui-accessibility/findings.jsonl for a person to read.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
export const FAILING_IMPACTS = new Set(['critical', 'serious']);

// Many tests pause the page's clock, and axe finishes each rule on a timer:
// axe gets timers of its own that run on the next message-channel turn. The
// delays it asks for only matter for frames, which the audit leaves out.
const INSTALL = `(function (setTimeout, clearTimeout) {
${AXE_SOURCE}
}).call(window, ...(() => {
  const pending = new Map();
  let next = 1;
  const set = (fn, _ms, ...args) => {
    const id = next++;
    const channel = new MessageChannel();
    pending.set(id, channel);
    channel.port1.onmessage = () => { if (pending.delete(id)) fn(...args); };
    channel.port2.postMessage(0);
    return id;
  };
  const clear = (id) => { pending.delete(id); };
  return [set, clear];
})());`;

// Runs axe on the page; answers its violations, and with `undecided` also
// what it could not decide (impact "needs review"), as
// [{ id, impact, help, nodes: [{ target, summary }] }].
export async function runAxe(page, { rules, undecided = false } = {}) {
  // A page audited before keeps its axe: the 650 KB are not sent again.
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(INSTALL);
  await animationsSettled(page);
  const runOnly = rules ? { type: 'rule', values: rules } : { type: 'tag', values: WCAG_TAGS };
  return page.evaluate(async ([only, withIncomplete]) => {
    const result = await window.axe.run(document, { runOnly: only, iframes: false,
      resultTypes: withIncomplete ? ['violations', 'incomplete'] : ['violations'] });
    const shape = (impact) => (v) => ({
      id: v.id, impact: impact ?? v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
    });
    return [...result.violations.map(shape()), ...(withIncomplete ? result.incomplete.map(shape('needs review')) : [])];
  }, [runOnly, undecided]);
}

// A screen fading in is audited as it ends up, not half drawn: waits for the
// running animations and transitions that end, at most 2 s. They run on real
// time; the page's own timers may be paused, so the limit is kept here.
function animationsSettled(page) {
  const ended = page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime))
    .map((a) => a.finished.then(() => {}, () => {}))));
  return Promise.race([ended, new Promise((resolve) => { setTimeout(resolve, 2000).unref(); })]);
}

const FINDINGS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/ui-accessibility/findings.jsonl');

// Keeps the findings that do not fail a test, one line per rule and state.
export function recordFindings(where, violations) {
  const lines = violations.filter((v) => !FAILING_IMPACTS.has(v.impact))
    .map((v) => `${JSON.stringify({ where, id: v.id, impact: v.impact, help: v.help, nodes: v.nodes })}\n`);
  if (!lines.length) return;
  fs.mkdirSync(path.dirname(FINDINGS), { recursive: true });
  fs.appendFileSync(FINDINGS, lines.join(''));
}

export function describeViolations(violations) {
  return violations.map((v) => `  ${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `    ${n.target}\n      ${String(n.summary).replace(/\n/g, '\n      ')}`).join('\n')}`).join('\n');
}
