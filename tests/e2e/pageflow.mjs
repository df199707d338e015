// Driving the client's own page through WebDriver: the sign-in form, the shell's routes and theme,
// the SMS list's table and pagination, and the backend's own view of the same data. Shared by the
// page suite and the list benchmark.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Key } from 'webdriverio';

import { clientRunning, fakeControl, waitFor } from './desktop.mjs';
import { demoPort, demoStateDir, root, startDriver, startFakeBackend, startSession } from './support.mjs';

const run = promisify(execFile);

// Waits that survive a loaded machine.
export const LONG = 30000;

// What a page suite runs against: the fake backend, the driver and a session on the client.
export async function startPageSuite() {
  await waitFor(() => !clientRunning(), 'the previous client to end', LONG);
  const backend = await startFakeBackend();
  if (!backend) throw new Error('the page suites need tests/fake_backend');
  const driver = await startDriver();
  const browser = await startSession(driver.port);
  mkdirSync(shotsDir, { recursive: true });
  return { backend, driver, browser };
}

export async function stopPageSuite({ backend, driver, browser }) {
  if (browser) await browser.deleteSession().catch(() => {});
  driver?.child.kill();
  backend?.kill();
}

// What the operator would see now: the page's visible text, for the message of a wait that failed.
export async function pageText(browser) {
  try {
    const text = await browser.execute(() => document.body.innerText);
    return text.replace(/\s*\n\s*/g, ' | ').slice(0, 2000);
  } catch (e) {
    return `(the page's text could not be read: ${e.message})`;
  }
}

// browser.waitUntil whose failure says what the page showed at that moment.
export async function waitPage(browser, condition, what, timeout = LONG) {
  try {
    return await browser.waitUntil(condition, { timeout, timeoutMsg: what });
  } catch (e) {
    throw new Error(`${what}; the page shows: ${await pageText(browser)}`, { cause: e });
  }
}

export async function waitShown(browser, selector, what = selector, timeout = LONG) {
  const element = await browser.$(selector);
  await waitPage(browser, () => element.isDisplayed(), `${what} was not shown`, timeout);
  return element;
}

export async function waitGone(browser, selector, what = selector, timeout = LONG) {
  await waitPage(browser, async () => (await browser.$$(selector)).length === 0, `${what} did not go away`, timeout);
}

// The client lets five backend requests through per second, all of its requests counted. An
// operator does not click five times a second; a test about to start a burst (sign-in, a view's
// first queries) first waits for a second in which the backend received nothing, after which the
// limiter's bucket is full again.
export const QUIET_MS = 1100;
export async function waitBackendQuiet(ms = QUIET_MS, timeout = LONG) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const { idleMs } = await fakeControl('GET', '/__fake/quiet');
    if (idleMs === null || idleMs >= ms) return;
    if (Date.now() > deadline) throw new Error(`the backend kept receiving requests for ${timeout} ms`);
    await new Promise((r) => setTimeout(r, Math.min(ms - idleMs + 20, 250)));
  }
}

// The client's own refusal of a request over its rate limit, as a list view shows it.
export const RATE_LIMITED = '操作过于频繁，请稍后再试';

// The text of a list view's error alert, or null when none is shown.
export async function listError(browser, view) {
  return browser.execute((s) => {
    const alert = document.querySelector(s);
    return alert ? alert.textContent.trim() : null;
  }, `${view} .data-page-error`);
}

// The elements of `selector` whose text is exactly `text` (or matches it, for a RegExp).
export async function byText(browser, selector, text) {
  const found = [];
  for (const element of await browser.$$(selector)) {
    const shown = (await element.getText()).trim();
    if (text instanceof RegExp ? text.test(shown) : shown === text) found.push(element);
  }
  return found;
}

export async function clickText(browser, selector, text, timeout = LONG) {
  let target;
  try {
    await browser.waitUntil(
      async () => {
        [target] = await byText(browser, selector, text);
        return target !== undefined && (await target.isDisplayed());
      },
      { timeout },
    );
  } catch {
    const seen = await browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
    throw new Error(`no "${text}" in ${selector}; seen: ${JSON.stringify(seen)}`);
  }
  await target.click();
}

// Replaces the text of an input the way an operator does: select all, then type.
export async function replaceValue(browser, input, text) {
  await input.click();
  await browser.keys(['Control', 'a']);
  await browser.keys(['Backspace']);
  await input.addValue(text);
}

// The texts of the toasts shown now.
export async function toastTexts(browser) {
  // Read in one script: a toast may fade between finding it and reading its text.
  return browser.execute(() => [...document.querySelectorAll('.n-message')].map((e) => e.innerText.trim()));
}

export async function waitToast(browser, text, timeout = LONG) {
  await waitPage(browser, async () => (await toastTexts(browser)).includes(text), `no toast "${text}"`, timeout);
}

// Toasts fade after a few seconds; screenshots are taken without them.
export const waitNoToasts = (browser) => waitGone(browser, '.n-message', 'the toasts');

// Where the page suites put their screenshots.
export const shotsDir = join(root, 'build/e2e-screenshots');

// A screenshot of the window into `file`. The driver captures at the page's next repaint, and an
// idle page does not repaint at all: the capture then waits until something changes. So the page
// repaints a 1-pixel dot of 1% opacity (nothing a picture shows) on every frame while the capture
// is under way. Pictures are for the eye, not an oracle: a failed capture is reported, not thrown.
export async function screenshot(browser, file) {
  await waitNoToasts(browser);
  await browser.execute(() => {
    const dot = document.createElement('div');
    dot.id = '__e2e-repaint';
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none;background:#000';
    document.body.appendChild(dot);
    const step = () => {
      if (!dot.isConnected) return;
      dot.style.background = dot.style.background === 'rgb(0, 0, 0)' ? '#010101' : '#000';
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve('late'), LONG)));
  try {
    const outcome = await Promise.race([browser.saveScreenshot(file).then(() => 'saved'), late]);
    if (outcome !== 'saved') console.log(`# screenshot ${file}: no capture within ${LONG} ms`);
  } catch (e) {
    console.log(`# screenshot ${file}: ${e.message}`);
  } finally {
    clearTimeout(timer);
    await browser.execute(() => document.getElementById('__e2e-repaint')?.remove());
  }
}

export const loginInputs = (browser) => browser.$$('.login-form .n-input__input-el');

// Types `text` over whatever the input holds, as a user would (select all, type). WebDriver's own
// clear empties the element behind the page's back, so a remembered user name came back in front of
// the typed one.
export async function replaceText(browser, input, text) {
  await input.click();
  await browser.keys([Key.Ctrl, 'a']);
  await browser.keys(Key.Backspace);
  await input.addValue(text);
  await waitPage(browser, async () => (await input.getValue()) === text, 'the input did not take the typed text');
}

export async function signIn(browser, { username = 'admin', password = 'admin123', remember = true } = {}) {
  await waitShown(browser, '.login-page', 'the sign-in view');
  const [user, secret] = await loginInputs(browser);
  await replaceText(browser, user, username);
  await replaceText(browser, secret, password);
  const checkbox = await browser.$('.login-form .n-checkbox');
  const checked = (await checkbox.getAttribute('class')).includes('n-checkbox--checked');
  if (checked !== remember) await checkbox.click();
  // Signing in starts a burst of requests (sign-in, unread count, the list and its lookups).
  await waitBackendQuiet();
  await (await browser.$('.submit-btn')).click();
  await waitShown(browser, '.app-main', 'the signed-in shell');
}

export async function setTheme(browser, label, dataTheme) {
  await (await browser.$('.theme-btn')).click();
  await clickText(browser, '.n-dropdown-option', label);
  await waitPage(
    browser,
    async () => (await (await browser.$('.app-main')).getAttribute('data-theme')) === dataTheme,
    `the shell did not turn ${dataTheme}`,
  );
  await waitGone(browser, '.n-dropdown-menu', 'the theme menu');
}

// The cell texts of the rows the list view `list` shows, top to bottom.
export function listCells(browser, list) {
  return browser.execute(
    (selector) =>
      [...document.querySelectorAll(selector)].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())),
    `${list} .list-table tbody tr`,
  );
}

// Waits until the list view `list` is done loading, without an error, and its rows' cells pass
// `check` (see waitListed for a query the rate limiter refused).
export const waitList = (browser, list, check, what, timeout = LONG) =>
  waitListed(browser, list, async () => check(await listCells(browser, list)), `the list did not show ${what}`, timeout);

// The IDs of the rows the SMS list shows, top to bottom.
export async function shownIds(browser) {
  return (await listCells(browser, '.sms-list')).map((cells) => Number(cells[0]));
}

// Waits until the list view `view` is done loading, shows no error and `settled(browser)` holds. A query the
// client's rate limiter refused is searched again, as an operator would press "搜索" again, once
// the limiter's second has passed; any other failure ends the wait with what the page shows. The
// search goes to page 1, so this suits waits for the first page.
export async function waitListed(browser, view, settled, what, timeout = LONG) {
  const deadline = Date.now() + timeout;
  for (let searches = 0; ; ) {
    let outcome = null;
    await waitPage(
      browser,
      async () => {
        if ((await browser.$$(`${view} .search-btn.search-btn--loading`)).length > 0) return false;
        const error = await listError(browser, view);
        if (error !== null) return (outcome = error);
        if (await settled(browser)) return (outcome = 'settled');
        return false;
      },
      what,
      Math.max(deadline - Date.now(), 1000),
    );
    if (outcome === 'settled') return;
    if (outcome !== RATE_LIMITED || searches === 3) {
      throw new Error(`${what}: the list shows the error "${outcome}"; the page shows: ${await pageText(browser)}`);
    }
    searches += 1;
    await waitBackendQuiet();
    // The click's handler starts the query and clears the alert before the next command runs.
    await (await browser.$(`${view} .search-btn`)).click();
  }
}

// Waits until the SMS list is done loading and shows `count` rows.
export async function waitRows(browser, count, timeout = LONG) {
  await waitListed(
    browser,
    '.sms-list',
    async () => (await shownIds(browser)).length === count,
    `the list did not show ${count} rows`,
    timeout,
  );
}

export async function setPageSize(browser, size, list = '.sms-list') {
  await (await browser.$(`${list} .n-pagination .n-select`)).click();
  // "100 / page" is the toolkit's own wording; the last options sit below the fold of the menu's
  // scroll area, where WebDriver does not count them as shown, so the option is clicked in the page.
  const prefix = `${size} / `;
  await waitPage(
    browser,
    () =>
      browser.execute((p) => {
        const option = [...document.querySelectorAll('.n-base-select-option')].find((e) => e.textContent.trim().startsWith(p));
        option?.click();
        return option !== undefined;
      }, prefix),
    `no page size option "${prefix}"`,
  );
  // The menu stays in the document after the choice; it is gone once nothing of it is shown.
  await waitPage(
    browser,
    () =>
      browser.execute(() =>
        [...document.querySelectorAll('.n-base-select-menu')].every((m) => m.getBoundingClientRect().height === 0),
      ),
    'the page size menu stayed open',
  );
}

// A backend session of its own and the data of one GET as the backend answers it.
async function backendData(path) {
  const { accessToken } = await fakeControl('POST', '/__fake/login', { username: 'admin' });
  const ca = readFileSync(join(demoStateDir, 'ca.pem'));
  const port = demoPort;
  const text = await new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port,
        path,
        ca,
        servername: 'localhost',
        headers: { 'tenant-id': '1', authorization: `Bearer ${accessToken}` },
      },
      (res) => {
        let body = '';
        res.on('data', (c) => (body += c));
        res.on('end', () => resolve(body));
      },
    );
    req.on('error', reject);
    req.end();
  });
  const answer = JSON.parse(text);
  if (answer.code !== 0) throw new Error(`${path}: ${text}`);
  return answer.data;
}

// One page of SMS as the backend lists it (of one receiving number, when given).
export function backendSmsPage(pageNo, pageSize, tel = '') {
  const filter = tel === '' ? '' : `&tel=${encodeURIComponent(tel)}`;
  return backendData(`/admin-api/sms/info/page?pageNo=${pageNo}&pageSize=${pageSize}${filter}`);
}

// The X clipboard's text, or null while nobody holds it.
export async function clipboardText() {
  try {
    const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 });
    return stdout;
  } catch {
    return null;
  }
}

// --- the backend's own records -----------------------------------------------------------------

// The backend requests recorded so far for `path` (without query).
export async function backendRequests(path) {
  return (await fakeControl('GET', '/__fake/requests')).filter((r) => r.path === path);
}

// --- dialogs -------------------------------------------------------------------------------------

const MODAL = '.app-modal-card';

// The open card dialog titled `title`, once shown.
export async function waitModal(browser, title, timeout = LONG) {
  let found;
  await waitPage(
    browser,
    async () => {
      for (const card of await browser.$$(MODAL)) {
        const header = await card.$('.n-card-header__main');
        if ((await header.isExisting()) && (await header.getText()).trim() === title && (await card.isDisplayed())) {
          found = card;
          return true;
        }
      }
      return false;
    },
    `no dialog "${title}"`,
    timeout,
  );
  return found;
}

export const waitNoModal = (browser) => waitGone(browser, MODAL, 'the dialog');

// Closes the open dialog with its close control.
export async function closeModal(browser) {
  await (await browser.$(`${MODAL} .n-card-header__close`)).click();
  await waitNoModal(browser);
}

// --- the card view -------------------------------------------------------------------------------

export const CARDS = '.tel-info';

// Shows the card view and waits for its first page.
export async function openCardView(browser) {
  await clickText(browser, '.nav-tab', '号码信息管理');
  await waitShown(browser, CARDS, 'the card view');
  await waitList(browser, CARDS, (rows) => rows.length > 0, 'its first cards');
}

// Runs the row action `text` of the card numbered `tel`: one of the row's own buttons, or an entry
// of its "更多" popover.
export async function cardAction(browser, tel, text) {
  // Another row's open popover would lie over the rows below it.
  if ((await browser.$$('.action-button-overflow')).length > 0) await closePopovers(browser);
  for (const row of await browser.$$(`${CARDS} .list-table tbody tr`)) {
    if ((await (await row.$('td')).getText()).trim() !== tel) continue;
    const [direct] = await byText(row, '.action-button .tiny-btn', text);
    if (direct) {
      await direct.click();
      return;
    }
    await (await row.$('.action-button-more')).click();
    await clickText(browser, '.action-button-overflow .tiny-btn', text);
    return;
  }
  throw new Error(`no card ${tel} in the list`);
}

// The open "更多" popovers close with a click beside them (the dialogs' masks let them be).
export async function closePopovers(browser) {
  await (await browser.$(`${CARDS} .data-page-title`)).click();
  await waitGone(browser, '.action-button-overflow', 'the row actions popover');
}
