// The client's own page against the fake backend: signing in and the shell's routes, the SMS list
// (backend rows, the new-message badge, push notices, copying a code), a forced sign-out, the
// remembered account on the next start, and screenshots of the views in both themes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { clientRunning, fakeControl, waitFor } from './desktop.mjs';
import {
  LONG,
  backendSmsPage,
  clickText,
  clipboardText,
  loginInputs,
  screenshot as saveScreenshot,
  setPageSize,
  setTheme,
  shotsDir,
  shownIds,
  signIn,
  startPageSuite,
  stopPageSuite,
  waitBackendQuiet,
  waitGone,
  waitList,
  waitPage,
  waitRows,
  waitShown,
  waitToast,
} from './pageflow.mjs';
import { clientLogText, startSession } from './support.mjs';

const NOTICE_OPEN = '{"type":"SMS_LIST_NOTICE_OPEN"}';

describe('tovi page', () => {
  let suite;
  let browser;

  before(async () => {
    suite = await startPageSuite();
    browser = suite.browser;
  });

  after(() => stopPageSuite({ ...suite, browser }));

  const screenshot = (name) => saveScreenshot(browser, join(shotsDir, `${name}.png`));

  // Records where the SMS list's filter captions stand and how wide its search button is, after
  // every change of the page from now on (once the list is shown), and whether a query ran then.
  const recordSearchBarPlaces = (b) =>
    b.execute(() => {
      const places = [];
      const observer = new MutationObserver(() => {
        const button = document.querySelector('.sms-list .search-btn');
        if (!button) return;
        const captions = [...document.querySelectorAll('.sms-list .filter-label')];
        places.push({
          loading: button.classList.contains('search-btn--loading'),
          shape: [...captions.map((c) => c.getBoundingClientRect().left), button.getBoundingClientRect().width],
        });
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      window.__searchBarPlaces = { places, observer };
    });
  const stopRecordingSearchBar = (b) =>
    b.execute(() => {
      const { places, observer } = window.__searchBarPlaces;
      observer.disconnect();
      delete window.__searchBarPlaces;
      return places;
    });

  it('starts signed out, signs in with "记住我" and shows the shell', async () => {
    await waitShown(browser, '.login-page', 'the sign-in view');
    const [user, secret] = await loginInputs(browser);
    assert.equal(await user.getValue(), '');
    assert.equal(await secret.getValue(), '');
    assert.equal(await browser.$$('.app-main').length, 0);
    const remember = await browser.$('.login-form .n-checkbox');
    assert.equal(await (await remember.$('.n-checkbox__label')).getText(), '记住我');
    assert.match(await remember.getAttribute('class'), /n-checkbox--checked/, '"记住我" is on by default');
    await screenshot('signin-light');

    await recordSearchBarPlaces(browser);
    await signIn(browser);
    // Nothing of the sign-in view outlives it.
    assert.equal(await browser.$$('.login-page, .bubble, .chat-icon, .dot').length, 0);
    assert.equal(await (await browser.$('.app-brand')).getText(), '禾朔短信助手');
    assert.equal(await (await browser.$('.sms-list .data-page-title')).getText(), '短信列表管理');

    // The first query's spinner must not push the filter captions aside: a caption that moves
    // after it was drawn leaves the edges of its old glyphs on screen.
    await waitRows(browser, 10);
    const places = await stopRecordingSearchBar(browser);
    assert.ok(places.some((place) => place.loading), 'the search bar was seen while the first query ran');
    const distinct = new Set(places.map((place) => JSON.stringify(place.shape)));
    assert.equal(distinct.size, 1, `the search bar moved as the page changed: ${[...distinct].join(' / ')}`);
  });

  it('switches between the two routes', async () => {
    const activeTab = async () => (await browser.$('.nav-tab--active')).getText();
    assert.equal(await activeTab(), '短信记录列表');
    // The operator reads the first page before moving on; the sign-in's burst is over by then.
    await waitRows(browser, 10);
    await waitBackendQuiet();
    await clickText(browser, '.nav-tab', '号码信息管理');
    await waitPage(browser, async () => (await browser.getUrl()).endsWith('#/tel-info'), 'no route #/tel-info');
    await waitShown(browser, '.tel-info', 'the card view');
    // The card view's own queries are answered before the operator moves on.
    await waitList(browser, '.tel-info', (rows) => rows.length === 10, 'the first ten cards');
    assert.equal(await activeTab(), '号码信息管理');
    assert.equal(await browser.$$('.sms-list').length, 0);

    await waitBackendQuiet();
    await clickText(browser, '.nav-tab', '短信记录列表');
    await waitPage(browser, async () => (await browser.getUrl()).endsWith('#/'), 'no route #/');
    await waitShown(browser, '.sms-list', 'the SMS list');
    assert.equal(await activeTab(), '短信记录列表');
  });

  it("lists the backend's rows, newest first, with the backend's total", async () => {
    await waitRows(browser, 10);
    const expected = await backendSmsPage(1, 10);
    assert.deepEqual(await shownIds(browser), expected.list.map((sms) => sms.id));
    assert.equal(await (await browser.$('.sms-list .total-text')).getText(), `共 ${expected.total} 条`);
    // The first row as the operator reads it.
    const cells = await browser.execute(() =>
      [...document.querySelector('.sms-list .list-table tbody tr').querySelectorAll('td')].map((td) =>
        td.textContent.trim(),
      ),
    );
    const first = expected.list[0];
    assert.deepEqual(cells.slice(0, 3), [String(first.id), first.tel, first.sendTel]);
    assert.equal(cells[5], first.content);
    await screenshot('shell-light');
  });

  it('shows no tooltip under the page size picker, nor over the theme menu', async () => {
    // The title the web view shows as a tooltip for the pointer resting on the middle of `selector`.
    const titleAt = (selector) =>
      browser.execute((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        for (let e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); e; e = e.parentElement) {
          if (e.hasAttribute('title')) return e.getAttribute('title');
        }
        return null;
      }, selector);
    assert.equal(await titleAt('.sms-list .n-pagination .n-select'), null);

    // The theme button has no title: the web view would draw its tooltip just below the pointer,
    // where the menu opens, and keep it there once shown. Its tooltip is the page's own, beside the
    // button, and goes the moment the menu opens after a hover.
    assert.equal(await titleAt('.theme-btn'), null);
    const tooltips = () => browser.execute(() => [...document.querySelectorAll('.n-tooltip')].map((t) => t.textContent.trim()));
    const themeButton = await browser.$('.theme-btn');
    await themeButton.moveTo();
    await waitPage(browser, async () => (await tooltips()).includes('主题：跟随系统'), 'no tooltip over the theme button');
    await themeButton.click();
    await waitShown(browser, '.n-dropdown-menu', 'the theme menu');
    await waitPage(browser, async () => (await tooltips()).length === 0, 'the tooltip stayed while the theme menu is open');
    await themeButton.click();
    await waitGone(browser, '.n-dropdown-menu', 'the theme menu');
  });

  it('counts pushed REC_SMS on the search button while the list is shown, until the next search', async () => {
    const badge = async () => {
      const sup = await browser.$$('.sms-list .search-badge .n-badge-sup');
      if (sup.length === 0 || !(await sup[0].isDisplayed())) return null;
      return sup[0].getAttribute('title');
    };
    assert.equal(await badge(), null);
    await waitFor(async () => (await fakeControl('GET', '/__fake/ws')).open > 0, 'the push connection', LONG);
    assert.equal((await fakeControl('POST', '/__fake/sms', { content: '您的验证码为：246810' })).sent, 1);
    await waitPage(browser, async () => (await badge()) === '1', 'no badge 1');
    await fakeControl('POST', '/__fake/sms', { content: '您的验证码为：135790' });
    await waitPage(browser, async () => (await badge()) === '2', 'no badge 2');

    await (await browser.$('.sms-list .search-btn')).click();
    await waitPage(browser, async () => (await badge()) === null, 'the badge stayed');
    await waitRows(browser, 10);
    assert.deepEqual(await shownIds(browser), (await backendSmsPage(1, 10)).list.map((sms) => sms.id));
  });

  it('sends the notice-open text on the socket when "自动刷新" is switched on', async () => {
    const sentTexts = async () => (await fakeControl('GET', '/__fake/ws')).received.map((r) => r.data);
    assert.ok(!(await sentTexts()).includes(NOTICE_OPEN), 'notices start switched off');
    assert.equal(await (await browser.$('.sms-list .notice-toggle-label')).getText(), '自动刷新');
    const toggle = await browser.$('.sms-list .data-page-actions .n-switch');
    assert.doesNotMatch(await toggle.getAttribute('class'), /n-switch--active/);
    await toggle.click();
    await waitFor(async () => (await sentTexts()).includes(NOTICE_OPEN), 'the notice-open text on the socket', LONG);
    assert.match(await toggle.getAttribute('class'), /n-switch--active/);
  });

  it('puts a clicked verification code on the clipboard with "已复制"', async () => {
    // The two newest messages are the ones pushed above, with different codes.
    const codes = await browser.$$('.sms-list .verify-code-copy');
    const texts = [await codes[0].getText(), await codes[1].getText()];
    assert.deepEqual(texts, ['135790', '246810']);
    for (const [index, code] of [[1, '246810'], [0, '135790']]) {
      await codes[index].click();
      await waitFor(async () => (await clipboardText()) === code, `"${code}" on the clipboard`, LONG);
      await waitToast(browser, '已复制');
    }
  });

  it('shows 100 rows per page in both themes (screenshots)', async () => {
    await setPageSize(browser, 100);
    await waitRows(browser, 100);
    assert.deepEqual(await shownIds(browser), (await backendSmsPage(1, 100)).list.map((sms) => sms.id));
    // The rows scroll under the page's own 12 px bar, not the engine's overlay bar.
    const bar = await browser.execute(() => {
      const body = document.querySelector('.sms-list .table-body');
      return { overflow: body.scrollHeight > body.clientHeight, width: body.offsetWidth - body.clientWidth };
    });
    assert.deepEqual(bar, { overflow: true, width: 12 });
    await screenshot('sms-list-100-light');
    await setTheme(browser, '深色', 'dark');
    await screenshot('sms-list-100-dark');
    // Back to the first page size for the shell's own picture.
    await setPageSize(browser, 10);
    await waitRows(browser, 10);
    await screenshot('shell-dark');
  });

  it('returns to the sign-in view with "登录已过期，请重新登录" when the backend refuses the renewal', async () => {
    await fakeControl('POST', '/__fake/tokens', { expireAccess: true, expireRefresh: true });
    // The query and the renewal it sets off must both pass the client's rate limit.
    await waitBackendQuiet();
    await (await browser.$('.sms-list .search-btn')).click();
    await waitShown(browser, '.login-page', 'the sign-in view');
    await waitToast(browser, '登录已过期，请重新登录');
    assert.equal(await browser.$$('.app-main').length, 0);
    // The sign-in view keeps its own light look whatever the shell's theme.
    await screenshot('signin-dark');
  });

  it('fills the remembered user name on the next start', async () => {
    // The driver's close of the window is a close request, which only hides it, so the driver
    // answers "no such window"; the client ends with the session all the same.
    await browser.deleteSession().catch(() => {});
    browser = null;
    await waitFor(() => !clientRunning(), 'the client to end', LONG);
    browser = await startSession(suite.driver.port);
    await waitShown(browser, '.login-page', 'the sign-in view');
    const [user] = await loginInputs(browser);
    await browser.waitUntil(async () => (await user.getValue()) === 'admin', {
      timeout: LONG,
      timeoutMsg: 'the user name was not filled',
    });
    assert.match(await (await browser.$('.login-form .n-checkbox')).getAttribute('class'), /n-checkbox--checked/);
    // The password lives in the secret store, and this session bus has no keyring to keep it: the
    // sign-in that asked for it to be kept left one warn line naming the missing service.
    const lines = clientLogText()
      .split('\n')
      .filter((line) => line.includes('remembered password could not be stored'));
    assert.equal(lines.length, 1, `the log's lines about it: ${JSON.stringify(lines)}`);
    assert.match(lines[0], /WARN.*tovi_lib::secret.*secret service \(org\.freedesktop\.secrets\) failed: \S/);
  });
});
