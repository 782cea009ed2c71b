// Shell page: the main window's chrome, sidebar and view host. Views are
// fragments with a module each, loaded into this one document; the first-run
// wizard is a sheet over it.
import { derivePauseChrome } from '../shared/pause-state.js';
import { accountClickTarget } from '../shared/account-action.js';
import { deriveAccount } from '../shared/account.js';
import { deriveUpdateBanner, UP_TO_DATE_MESSAGE } from '../shared/update-banner.js';
import { bridge, invoke, listen } from '../shared/bridge-call.js';
import { errMessage, formatErr } from '../shared/error-text.js';
import { viewFiles, fetchFragment, insertFragment, loadModule } from '../shared/view-loader.js';
import { keepPlace, placeOf } from '../shared/page-place.js';
import { readOrder } from '../shared/read-order.js';
import { createPulse } from './wordmark-pulse.js';
import {
  isEscape, isTab, keepTabInside, focusFirst, focusIsLost, wrapTabAtWindowEdges, whileDisabled,
} from '../shared/keyboard.js';

export const POLL_MS = 4000;
// How long the first view's data may keep the page from showing: after
// this the view shows in its own loading state.
export const FIRST_VIEW_GRACE_MS = 150;

export const VIEWS = Object.freeze({
  tools: viewFiles('connected-tools'),
  activity: viewFiles('inspector'),
  logs: viewFiles('logs'),
  diagnostics: viewFiles('diagnostics'),
  settings: viewFiles('settings'),
});
export const WIZARD = viewFiles('wizard');

// ---- pure rules -----------------------------------------------------------

// The window's title for a view named as the sidebar names it: the frame,
// the taskbar and a window switcher show which view is open.
export function windowTitle(viewLabel) {
  const label = String(viewLabel ?? '').trim();
  return label ? `${label} \u2014 Vorn Router` : 'Vorn Router';
}

// A top-level `paused` wins; only when it is absent does the status decide.
export function chromeInputs(menu) {
  const status = menu?.status ?? {};
  const keyed = status.api_key_configured === true;
  const paused = menu?.paused === true
    || ((menu?.paused === undefined || menu?.paused === null) && status.paused === true);
  return { paused, proxyState: status.proxy_state ?? 'stopped', keyed };
}

export function avatarLetter(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed ? [...trimmed][0].toUpperCase() : '\u2022';
}

// The hint lines a pause or resume leaves behind.
export function pauseMessages(action, answer, error) {
  if (error !== undefined) return [`Could not ${action} routing: ${errMessage(error)}`];
  const failed = Array.isArray(answer?.failed) ? answer.failed : [];
  return failed.map((entry) => {
    const raw = entry?.tool;
    const tool = (raw && typeof raw === 'object' ? raw.id : raw) ?? 'a tool';
    return `Could not ${action} ${tool}: ${entry?.reason ?? 'unknown reason'}`;
  });
}

// The address's part of a view shown: its name, and no tab of another view.
export function viewPlace(name, shownBefore) {
  return name === shownBefore ? { view: name } : { view: name, tab: null };
}

// A view asked from outside (the address's `view`, the navigate event's
// payload), with a tab inside it after a "/": "activity/notifications".
export function askedPlace(text) {
  const [view, tab] = typeof text === 'string' ? text.split('/', 2) : [];
  return { view: view ?? null, tab: tab || null };
}

export function viewFromPayload(payload) {
  const name = payload && typeof payload === 'object' ? payload.view : payload;
  return typeof name === 'string' ? name : null;
}

// ---- page state -----------------------------------------------------------

const page = {
  current: null,
  currentModule: null,
  sheetModule: null,
  sheetOpen: false,
  signedIn: false,
  pauseAction: 'pause',
  pauseInFlight: false,
  offline: false,
  navCount: 0,
  firstRunDecided: false,
  installInFlight: false,
  updateDismissed: false,
  sheetOpener: null,
  inerted: [],
  pulse: null,
  headingOnReveal: null,
};

const $ = (id) => document.getElementById(id);
// The chrome (polled, and read after a pause or the sheet) and the update
// check each apply only the answer of their newest read.
const reads = { chrome: readOrder(), update: readOrder() };

// The chrome is refreshed every 4 s and mostly reads the same. WebKit draws
// our pages in software and repaints for any write, even of the value
// already there, so only what changed is written.
function setText(el, value) {
  if (el.textContent !== value) el.textContent = value;
}
function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}
function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

// ---- start ----------------------------------------------------------------

export async function start() {
  await globalThis.__vornDevBridgeReady;
  window.__vornShell = Object.freeze({
    navigate: (name) => navigate(name, { focusView: true }),
    closeSheet: (name) => closeSheet(name),
    refresh: () => refreshChrome(),
    isEmbedded: true,
  });
  window.__vornUpdate = Object.freeze({ check: () => checkOnRequest() });
  wireChrome();
  wirePulse();
  wrapTabAtWindowEdges();
  // The asked view, the chrome's first data and the listener all at once:
  // the page shows once the view is in place (see showFirst).
  const first = askedPlace(placeOf('view'));
  const chrome = refreshChrome();
  // Without the event, navigation from the tray needs a new window.
  const listening = listen('shell://navigate', (event) => {
    const { view, tab } = askedPlace(viewFromPayload(event?.payload));
    if (view !== null) navigate(view, { focusView: true, tab });
  });
  try {
    const known = Object.hasOwn(VIEWS, first.view ?? '');
    await showFirst(known ? first.view : 'tools', chrome, known ? first.tab : null);
  } finally {
    revealPage();
  }
  await Promise.all([chrome, listening]);
  // The window's keys reach the page from the first press: the sheet holds
  // the focus when it opened, else the page's first control takes it.
  if (focusIsLost()) focusFirst(document.body);
  // A hidden window is not polled; it catches up as it is shown.
  setInterval(() => { if (!document.hidden) refreshChrome(); }, POLL_MS);
  document.addEventListener('visibilitychange', () => { if (!document.hidden) refreshChrome(); });
  checkForUpdate(false).catch(() => {});
}

function wireChrome() {
  $('proxy-pill').addEventListener('click', () => navigate('activity', { focusView: true }));
  $('pause-toggle').addEventListener('click', onPauseToggle);
  $('account-chip').addEventListener('click', onAccountClick);
  $('update-later').addEventListener('click', () => {
    page.updateDismissed = true;
    $('update-bar').hidden = true;
  });
  $('update-now').addEventListener('click', installUpdate);
  for (const list of [$('nav'), $('nav-foot')]) {
    list.addEventListener('click', (e) => {
      const item = e.target instanceof Element ? e.target.closest('.nav-item') : null;
      if (item) navigate(item.dataset.view, { focusView: true });
    });
  }
  $('sheet-scrim').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeSheet();
  });
  document.addEventListener('keydown', (e) => {
    if (!page.sheetOpen) return;
    if (isEscape(e)) closeSheet();
    else if (isTab(e)) keepTabInside(e, $('sheet-scrim').querySelector('.sheet'));
  });
  // Only this window's own messages count: another frame or origin could
  // otherwise close the sheet or pick the view.
  window.addEventListener('message', (e) => {
    if (e.source !== window || e.origin !== location.origin) return;
    const type = e.data?.type;
    if (type !== 'vorn:wizard-done' && type !== 'vorn:wizard-skip') return;
    closeSheet(typeof e.data.view === 'string' ? e.data.view : undefined);
  });
}

// The wordmark pulses while live, except while nobody can see it or the
// user asks for reduced motion.
function wirePulse() {
  const pulse = createPulse(document.querySelector('.wordmark'));
  const motion = window.matchMedia('(prefers-reduced-motion: reduce)');
  pulse.update({ hidden: document.hidden, reducedMotion: motion.matches });
  document.addEventListener('visibilitychange', () => pulse.update({ hidden: document.hidden }));
  motion.addEventListener('change', (e) => pulse.update({ reducedMotion: e.matches }));
  page.pulse = pulse;
}

// ---- views ------------------------------------------------------------------

// With `focusView` the new view's heading takes the focus, so a screen
// reader names the view and the next Tab goes into it. A `tab` asked shows
// the view afresh at that tab, also the view already shown.
function navigate(name, { force = false, focusView = false, tab = null } = {}) {
  if (!Object.hasOwn(VIEWS, name ?? '')) return Promise.resolve();
  if (name === page.current && !force && tab === null) return shownAgain();
  return show(name, { focusView, tab });
}

// The view asked is the one shown (from the tray or a notification while
// the window is open): it stays as it is, and reads again what it says
// may have changed meanwhile, where it says so with `shown`.
async function shownAgain() {
  try {
    await page.currentModule?.shown?.();
  } catch (err) {
    console.warn('view refresh failed:', formatErr(err));
  }
}

// The page is drawn nothing (the window's own background) until the first
// view is in place, so its first frame is the asked view, marked in the
// sidebar, with the chrome's first data: once the view has mounted, or
// FIRST_VIEW_GRACE_MS after its markup and style sheet are in, in its own
// loading state. No veil hides it meanwhile, and nothing fades in.
async function showFirst(name, chrome, tab) {
  const styled = viewCssLoaded();
  let placed;
  const inPlace = new Promise((resolve) => { placed = resolve; });
  const shown = show(name, { veil: false, placed, tab });
  const settled = Promise.all([shown, chrome]);
  await Promise.race([shown, Promise.all([inPlace, styled]).then(() => Promise.race([settled, delay(FIRST_VIEW_GRACE_MS)]))]);
}

// The markup marks the page as starting (see shell.css). A hidden page
// takes no focus: a sheet opened meanwhile takes it now.
function revealPage() {
  document.documentElement.classList.remove('starting');
  const sheet = $('sheet-scrim').querySelector('.sheet');
  if (page.sheetOpen && !sheet.contains(document.activeElement)) sheet.focus();
  else if (page.headingOnReveal?.isConnected && focusIsLost()) page.headingOnReveal.focus({ preventScroll: true });
  page.headingOnReveal = null;
}

const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Resolves once the view's style sheet has loaded (or failed to).
function viewCssLoaded() {
  const link = $('view-css');
  return new Promise((resolve) => {
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', resolve, { once: true });
  });
}

// A view asked while the page is still hidden (from the tray, as the shell
// starts) cannot take the focus yet: its heading takes it as the page shows.
function focusHeading(root) {
  const heading = root.querySelector('h1');
  if (!heading || page.sheetOpen) return;
  heading.tabIndex = -1;
  if (document.documentElement.classList.contains('starting')) page.headingOnReveal = heading;
  else heading.focus({ preventScroll: true });
}

// `placed` is called once the view's markup is in; with `focusView` its
// heading takes the focus; a `tab` is kept in the address for the view to
// open at.
async function show(name, { veil: withVeil = true, placed = () => {}, focusView = false, tab = null } = {}) {
  const ticket = ++page.navCount;
  const view = VIEWS[name];
  if (page.currentModule) {
    try { page.currentModule.unmount?.(); } catch (err) { console.warn('unmount failed:', formatErr(err)); }
  }
  page.current = null;
  page.currentModule = null;
  keepPlace(tab === null ? viewPlace(name, placeOf('view')) : { view: name, tab });
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('active', item.dataset.view === name);
  }
  document.title = windowTitle(document.querySelector(`.nav-item[data-view="${name}"] > span`)?.textContent);
  const veil = $('view-fade');
  if (withVeil) veil.classList.add('show');
  $('view-css').setAttribute('href', view.css);
  // Fetched beside the markup; it runs once the markup is in.
  const loading = loadModule(view.module);
  loading.catch(() => {});
  let html;
  try {
    html = await fetchFragment(view.fragment);
  } catch (err) {
    console.error('view fragment load failed:', view.fragment, formatErr(err));
    return;
  }
  if (ticket !== page.navCount) return;
  const root = insertFragment($('content'), html);
  placed();
  if (focusView) focusHeading(root);
  try {
    const mod = await loading;
    if (ticket !== page.navCount) return;
    page.current = name;
    page.currentModule = mod;
    await mod.mount(root);
  } catch (err) {
    console.error('view module mount failed:', view.module, formatErr(err));
  }
  requestAnimationFrame(() => veil.classList.remove('show'));
}

// ---- chrome -----------------------------------------------------------------

async function refreshChrome() {
  if (!bridge()) return;
  const newest = reads.chrome.ask();
  let menu;
  try {
    menu = await invoke('get_menu');
  } catch {
    if (!newest()) return;
    applyPauseChrome(derivePauseChrome({ paused: false, proxyState: 'offline', keyed: false }));
    return;
  }
  if (!newest()) return;
  applyPauseChrome(derivePauseChrome(chromeInputs(menu)));
  const account = deriveAccount(menu);
  page.signedIn = account.signedIn;
  setAccountChip(account);
  if (!page.firstRunDecided) {
    page.firstRunDecided = true;
    if (!account.signedIn) openSheet();
  }
  const badge = $('count-tools');
  const count = Array.isArray(menu?.tools) ? menu.tools.length : 0;
  setText(badge, String(count));
  setHidden(badge, count === 0);
  const version = menu?.status?.daemon_version;
  if (typeof version === 'string' && version !== '') setText($('version'), `vorn ${version}`);
}

function applyPauseChrome(chrome) {
  const pill = $('proxy-pill');
  for (const state of ['live', 'paused', 'offline']) pill.classList.toggle(state, state === chrome.pillState);
  setText($('proxy-label'), chrome.pillLabel);
  document.body.classList.toggle('is-live', chrome.pillState === 'live');
  page.pulse?.update({ live: chrome.pillState === 'live' });
  const toggle = $('pause-toggle');
  page.pauseAction = chrome.controlAction;
  page.offline = chrome.controlDisabled;
  setText($('pause-label'), chrome.controlLabel);
  setAttr(toggle, 'title', chrome.controlTitle);
  setAttr(toggle, 'aria-label', chrome.controlLabel);
  toggle.classList.toggle('is-paused', chrome.controlAction === 'resume');
  const disabled = page.offline || page.pauseInFlight;
  if (toggle.disabled !== disabled) toggle.disabled = disabled;
  const hint = $('pause-hint');
  setText(hint, chrome.hint ?? '');
  setHidden(hint, !chrome.hint);
}

// Shown once the service has said which applies: the account's e-mail, or
// "Sign in" while no key is in use; hidden while a pasted key is.
function setAccountChip({ signedIn, unknown, shown, label }) {
  const chip = $('account-chip');
  setHidden(chip, unknown || !shown);
  chip.classList.toggle('signed-out', !signedIn);
  setText($('account-text'), label);
  setText($('account-avatar'), signedIn ? avatarLetter(label) : '\u2013');
}

function onAccountClick() {
  if (!page.signedIn) {
    openSheet();
    return;
  }
  if (!bridge()) return;
  const target = accountClickTarget(true);
  invoke(target.command, target.args).catch((err) => console.warn('[shell] open dashboard failed:', formatErr(err)));
}

async function onPauseToggle() {
  if (!bridge() || page.pauseInFlight || page.offline) return;
  const action = page.pauseAction;
  const toggle = $('pause-toggle');
  // Disabled while the call runs, the toggle loses the focus; it has it again after.
  const hadFocus = document.activeElement === toggle;
  page.pauseInFlight = true;
  toggle.disabled = true;
  toggle.classList.add('busy');
  let messages;
  try {
    const answer = await invoke(action === 'resume' ? 'proxy_resume' : 'proxy_pause');
    messages = pauseMessages(action, answer);
  } catch (err) {
    messages = pauseMessages(action, undefined, err);
  }
  page.pauseInFlight = false;
  toggle.disabled = page.offline;
  toggle.classList.remove('busy');
  await refreshChrome();
  if (hadFocus && !toggle.disabled && (focusIsLost() || document.activeElement === toggle)) toggle.focus();
  document.dispatchEvent(new CustomEvent('vorn:tools-changed'));
  const hint = $('pause-hint');
  for (const message of messages) {
    console.error('[shell]', message);
    hint.textContent = message;
    hint.hidden = false;
  }
}

// ---- sheet ------------------------------------------------------------------

// While the sheet is open everything behind it is inert and the focus stays
// inside it; closing gives the focus back to where it was.
function holdFocusInSheet() {
  const scrim = $('sheet-scrim');
  page.sheetOpener = focusIsLost() ? null : document.activeElement;
  page.inerted = [...document.body.children].filter((node) => node !== scrim && !node.inert);
  for (const node of page.inerted) node.inert = true;
  scrim.querySelector('.sheet').focus();
}

function releaseFocus() {
  for (const node of page.inerted) node.inert = false;
  page.inerted = [];
  const opener = page.sheetOpener;
  page.sheetOpener = null;
  if (opener?.isConnected) opener.focus();
}

function tearDownSheet() {
  page.sheetOpen = false;
  page.sheetModule = null;
  $('sheet-scrim').hidden = true;
  $('sheet-host').replaceChildren();
  $('sheet-css').removeAttribute('href');
  releaseFocus();
}

async function openSheet() {
  if (page.sheetOpen) return;
  page.sheetOpen = true;
  $('sheet-scrim').hidden = false;
  holdFocusInSheet();
  $('sheet-css').setAttribute('href', WIZARD.css);
  let html;
  try {
    html = await fetchFragment(WIZARD.fragment);
  } catch (err) {
    console.error('wizard fragment load failed:', formatErr(err));
    tearDownSheet();
    return;
  }
  if (!page.sheetOpen) return;
  const root = insertFragment($('sheet-host'), html);
  try {
    const mod = await loadModule(WIZARD.module);
    if (!page.sheetOpen) return;
    page.sheetModule = mod;
    await mod.mount(root);
  } catch (err) {
    console.error('wizard mount failed:', formatErr(err));
    tearDownSheet();
  }
}

function closeSheet(name) {
  if (!page.sheetOpen) return;
  const mod = page.sheetModule;
  try { mod?.unmount?.(); } catch (err) { console.warn('wizard unmount failed:', formatErr(err)); }
  tearDownSheet();
  refreshChrome();
  const asked = Object.hasOwn(VIEWS, name ?? '');
  const view = asked ? name : page.current;
  if (!view) {
    if (focusIsLost()) focusFirst(document.body);
    return;
  }
  // The view behind is mounted afresh; the focus goes to its first control,
  // unless the sheet's opener took it back and the view stays the same.
  navigate(view, { force: true }).then(() => {
    if (page.current === view && (asked || focusIsLost())) focusFirst($('content')) || focusFirst(document.body);
  });
}

// ---- updates ----------------------------------------------------------------

async function checkForUpdate(asked) {
  if (!bridge()) return deriveUpdateBanner(null);
  const newest = reads.update.ask();
  let result = null;
  try {
    result = await invoke('check_for_update');
  } catch (err) {
    console.warn('[shell] update check failed:', formatErr(err));
    if (asked) throw err;
  }
  const banner = deriveUpdateBanner(result);
  if (banner.visible && newest() && (asked || !page.updateDismissed)) {
    $('update-bar-text').textContent = banner.label;
    $('update-bar').dataset.version = banner.version;
    $('update-bar').hidden = false;
  }
  return banner;
}

// A check the user asked for reports its failure instead of "up to date".
async function checkOnRequest() {
  page.updateDismissed = false;
  const banner = await checkForUpdate(true);
  return banner.visible
    ? { available: true, message: banner.label }
    : { available: false, message: UP_TO_DATE_MESSAGE };
}

async function installUpdate() {
  if (!bridge() || page.installInFlight) return;
  page.installInFlight = true;
  const now = $('update-now');
  const later = $('update-later');
  later.disabled = true;
  now.textContent = 'Downloading\u2026';
  await whileDisabled(now, async () => {
    try {
      await invoke('install_update');
      // An answer at all means the second check found nothing to install.
      $('update-bar').hidden = true;
    } catch (err) {
      $('update-bar-text').textContent = `Update failed: ${errMessage(err)}`;
      console.error('[shell] update install failed:', formatErr(err));
    }
    now.textContent = 'Update now';
    later.disabled = false;
    page.installInFlight = false;
  });
}
