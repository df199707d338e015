// Driving the client's own page through WebDriver: the sign-in form, the shell's routes and theme,
// the SMS list's table and pagination, and the backend's own view of the same data. Shared by the
// page suite and the list benchmark.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { fakeControl } from './desktop.mjs';
import { root } from './support.mjs';

const run = promisify(execFile);

// Waits that survive a loaded machine.
export const LONG = 30000;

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

const ROWS = '.sms-list .list-table tbody tr';

// The IDs of the rows the SMS list shows, top to bottom.
export async function shownIds(browser) {
  return browser.execute(
    (selector) => [...document.querySelectorAll(selector)].map((tr) => Number(tr.querySelector('td').textContent.trim())),
    ROWS,
  );
}

// Waits until the list is done loading and shows `count` rows.
export async function waitRows(browser, count, timeout = LONG) {
  await browser.waitUntil(
    async () =>
      (await browser.$$('.sms-list .search-btn.search-btn--loading')).length === 0 &&
      (await shownIds(browser)).length === count,
    { timeout, timeoutMsg: `the list did not show ${count} rows` },
  );
}

export async function setPageSize(browser, size) {
  await (await browser.$('.sms-list .n-pagination .n-select')).click();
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

// A backend session of its own and one page of SMS as the backend lists it.
export async function backendSmsPage(pageNo, pageSize) {
  const { accessToken } = await fakeControl('POST', '/__fake/login', { username: 'admin' });
  const ca = readFileSync(join(root, 'build/dev/demo-backend/ca.pem'));
  const port = Number(process.env.TOVI_DEMO_PORT ?? '18443');
  const path = `/admin-api/sms/info/page?pageNo=${pageNo}&pageSize=${pageSize}`;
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

// The X clipboard's text, or null while nobody holds it.
export async function clipboardText() {
  try {
    const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 });
    return stdout;
  } catch {
    return null;
  }
}
