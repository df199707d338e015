// Driving the client's own page through WebDriver: the sign-in form, the shell's routes and theme,
// the SMS list's table and pagination, and the backend's own view of the same data. Shared by the
// page suite and the list benchmark.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { clientRunning, fakeControl, waitFor } from './desktop.mjs';
import { root, startDriver, startFakeBackend, startSession } from './support.mjs';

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

export async function waitShown(browser, selector, what = selector, timeout = LONG) {
  const element = await browser.$(selector);
  await element.waitForDisplayed({ timeout, timeoutMsg: `${what} was not shown` });
  return element;
}

export async function waitGone(browser, selector, what = selector, timeout = LONG) {
  await browser.waitUntil(async () => (await browser.$$(selector)).length === 0, {
    timeout,
    timeoutMsg: `${what} did not go away`,
  });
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
  const texts = [];
  for (const element of await browser.$$('.n-message')) texts.push((await element.getText()).trim());
  return texts;
}

export async function waitToast(browser, text, timeout = LONG) {
  await browser.waitUntil(async () => (await toastTexts(browser)).includes(text), {
    timeout,
    timeoutMsg: `no toast "${text}"`,
  });
}

// Toasts fade after a few seconds; screenshots are taken without them.
export const waitNoToasts = (browser) => waitGone(browser, '.n-message', 'the toasts');

// Pictures for the eye, not an oracle: a capture the driver does not answer in time is reported
// and the run goes on (the file may still be written later). Some captures of the 10-row list take
// over half a minute although the window paints at once (an X capture shows it), while the others
// take under 2 s even on a loaded machine: 10 s is enough.
const SHOT_WAIT = 10000;
export const shotsDir = join(root, 'build/e2e-screenshots');

export async function screenshot(browser, name) {
  await waitNoToasts(browser);
  const file = join(shotsDir, `${name}.png`);
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve('late'), SHOT_WAIT)));
  try {
    const outcome = await Promise.race([browser.saveScreenshot(file).then(() => 'saved'), late]);
    if (outcome !== 'saved') console.log(`# screenshot ${name}: no capture within ${SHOT_WAIT} ms`);
  } catch (e) {
    console.log(`# screenshot ${name}: ${e.message}`);
  } finally {
    clearTimeout(timer);
  }
}

export const loginInputs = (browser) => browser.$$('.login-form .n-input__input-el');

export async function signIn(browser, { username = 'admin', password = 'admin123', remember = true } = {}) {
  await waitShown(browser, '.login-page', 'the sign-in view');
  const [user, secret] = await loginInputs(browser);
  await user.setValue(username);
  await secret.setValue(password);
  const checkbox = await browser.$('.login-form .n-checkbox');
  const checked = (await checkbox.getAttribute('class')).includes('n-checkbox--checked');
  if (checked !== remember) await checkbox.click();
  await (await browser.$('.submit-btn')).click();
  await waitShown(browser, '.app-main', 'the signed-in shell');
}

export async function setTheme(browser, label, dataTheme) {
  await (await browser.$('.theme-btn')).click();
  await clickText(browser, '.n-dropdown-option', label);
  await browser.waitUntil(
    async () => (await (await browser.$('.app-main')).getAttribute('data-theme')) === dataTheme,
    { timeout: LONG, timeoutMsg: `the shell did not turn ${dataTheme}` },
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

// Waits until the list view `list` is done loading and its rows' cells pass `check`.
export async function waitList(browser, list, check, what, timeout = LONG) {
  await browser.waitUntil(
    async () =>
      (await browser.$$(`${list} .search-btn.search-btn--loading`)).length === 0 && check(await listCells(browser, list)),
    { timeout, timeoutMsg: `the list did not show ${what}` },
  );
}

// The IDs of the rows the SMS list shows, top to bottom.
export async function shownIds(browser) {
  return (await listCells(browser, '.sms-list')).map((cells) => Number(cells[0]));
}

// Waits until the SMS list is done loading and shows `count` rows.
export const waitRows = (browser, count, timeout = LONG) =>
  waitList(browser, '.sms-list', (rows) => rows.length === count, `${count} rows`, timeout);

export async function setPageSize(browser, size, list = '.sms-list') {
  await (await browser.$(`${list} .n-pagination .n-select`)).click();
  // "100 / page" is the toolkit's own wording; the last options sit below the fold of the menu's
  // scroll area, where WebDriver does not count them as shown, so the option is clicked in the page.
  const prefix = `${size} / `;
  await browser.waitUntil(
    () =>
      browser.execute((p) => {
        const option = [...document.querySelectorAll('.n-base-select-option')].find((e) => e.textContent.trim().startsWith(p));
        option?.click();
        return option !== undefined;
      }, prefix),
    { timeout: LONG, timeoutMsg: `no page size option "${prefix}"` },
  );
  // The menu stays in the document after the choice; it is gone once nothing of it is shown.
  await browser.waitUntil(
    () =>
      browser.execute(() =>
        [...document.querySelectorAll('.n-base-select-menu')].every((m) => m.getBoundingClientRect().height === 0),
      ),
    { timeout: LONG, timeoutMsg: 'the page size menu stayed open' },
  );
}

// A backend session of its own and the data of one GET as the backend answers it.
async function backendData(path) {
  const { accessToken } = await fakeControl('POST', '/__fake/login', { username: 'admin' });
  const ca = readFileSync(join(root, 'build/dev/demo-backend/ca.pem'));
  const port = Number(process.env.TOVI_DEMO_PORT ?? '18443');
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

// --- the backend's side: quiet moments and its own data ------------------------------------------

// Waits until a whole second has passed without a backend request. The client allows five
// requests a second; a burst that starts after such a second is never refused.
export async function backendQuiet(ms = 1100, timeout = LONG) {
  let count = -1;
  let since = 0;
  await waitFor(
    async () => {
      const now = (await fakeControl('GET', '/__fake/requests')).length;
      if (now !== count) {
        count = now;
        since = Date.now();
        return false;
      }
      return Date.now() - since >= ms;
    },
    'a second without backend requests',
    timeout,
  );
}

// The backend requests recorded so far for `path` (without query).
export async function backendRequests(path) {
  return (await fakeControl('GET', '/__fake/requests')).filter((r) => r.path === path);
}

// --- dialogs -------------------------------------------------------------------------------------

const MODAL = '.app-modal-card';

// The open card dialog titled `title`, once shown.
export async function waitModal(browser, title, timeout = LONG) {
  let found;
  await browser.waitUntil(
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
    { timeout, timeoutMsg: `no dialog "${title}"` },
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
