// Helpers for the view tests: open a view in the bare host or its own page,
// stub the clipboard, and hostile strings for fixtures.
import { viewShown } from './page-kit.js';

export const HOSTILE = [
  '<img src=x onerror="window.__pwned=1">',
  '</script><script>window.__pwned=1</script>',
  '\u202Eevil\u202C name',
  'x'.repeat(300),
];

// The clipboard records what is written, or refuses while __clipRefuse is set.
export async function stubClipboard(page) {
  await page.addInitScript(() => {
    window.__clip = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (text) => {
          if (window.__clipRefuse) throw new DOMException('Write permission denied.', 'NotAllowedError');
          window.__clip.push(String(text));
        },
      },
    });
  });
}

export const START = new Date('2026-06-13T12:00:00Z');

// Opens a view: where 'host' (fragment in the bare host), 'page' (its own
// index.html) or 'raw' (name is the page path, e.g. the shell's). The clock is fake from START unless clock: false.
export async function openView(ui, name, { where = 'host', clock = true, setup, ...options } = {}) {
  const paths = { host: `__fixtures/view-host.html?view=${name}`, page: `${name}/index.html`, raw: name };
  const path = paths[where];
  const p = await ui.open(path, {
    ...options,
    setup: async (page) => {
      if (clock) {
        // Paused from the start: timers run only when a test advances the clock.
        await page.clock.install({ time: START.getTime() - 1000 });
        await page.clock.pauseAt(START);
      }
      await stubClipboard(page);
      if (setup) await setup(page);
    },
  });
  if (where === 'host') {
    await p.page.waitForFunction(() => window.__viewHost);
    await p.page.evaluate(() => window.__viewHost.mounted);
  } else if (where === 'page') {
    await viewShown(p);
  }
  return p;
}

export function deferred() {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
}

export const texts = (page, selector) => page.locator(selector).allTextContents();
