// The page in small windows (640 x 480 and 800 x 600), in both themes: the SMS list keeps its
// message text readable, the card list's fixed actions column covers what scrolls under it up to
// the edge, every scrolling area's bar takes its own room beside the content, the About panel wraps
// the support address only at its punctuation, and the SMS history keeps its height from page to
// page. Screenshots of each go to build/e2e-screenshots/small-*.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  CARDS,
  LONG,
  backendSmsPage,
  cardAction,
  clickText,
  closeModal,
  openCardView,
  screenshot,
  shotsDir,
  signIn,
  startPageSuite,
  stopPageSuite,
  waitBackendQuiet,
  waitGone,
  waitList,
  waitModal,
  waitPage,
  waitRows,
  waitShown,
} from './pageflow.mjs';
import { fakeControl } from './desktop.mjs';

const SIZES = [
  [640, 480],
  [800, 600],
];

// How much of a scrolling element's box its bars take beside the content, once it overflows: the
// page's 12 px bar, where the engine's overlay bar would take nothing and lie over the content.
const barRoom = (browser, selector) =>
  browser.execute((s) => {
    const area = document.querySelector(s);
    const style = getComputedStyle(area);
    const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
    return {
      overflows: area.scrollHeight > area.clientHeight,
      room: area.offsetWidth - area.clientWidth - borders,
    };
  }, selector);

describe('the page in small windows', () => {
  let suite;
  let browser;

  before(async () => {
    suite = await startPageSuite();
    browser = suite.browser;
    await signIn(browser);
  });

  after(() => stopPageSuite(suite));

  const shot = (name) => screenshot(browser, join(shotsDir, `small-${name}.png`));

  // Each case starts without a dialog or panel that an earlier one left open.
  async function resize(width, height) {
    for (let tries = 0; (await browser.$$('.app-modal-card, .n-drawer').length) > 0 && tries < 3; tries++) {
      await browser.keys('Escape');
      await waitGone(browser, '.app-modal-card, .n-drawer', 'the open dialog or panel').catch(() => {});
    }
    await browser.setWindowSize(width, height);
    await waitPage(
      browser,
      () => browser.execute((w, h) => window.innerWidth === w && window.innerHeight === h, width, height),
      `the window did not become ${width} x ${height}`,
    );
  }

  // The theme chosen in the top bar's menu, also while a dialog's mask lies over the bar (the
  // clicks go to the button and the option themselves).
  async function chooseTheme(label, dataTheme) {
    await browser.execute(() => document.querySelector('.theme-btn').click());
    await waitPage(
      browser,
      () =>
        browser.execute((l) => {
          const option = [...document.querySelectorAll('.n-dropdown-option-body')].find((o) => o.textContent.trim() === l);
          option?.click();
          return option !== undefined;
        }, label),
      `no theme option ${label}`,
    );
    await waitPage(
      browser,
      async () => (await (await browser.$('.app-main')).getAttribute('data-theme')) === dataTheme,
      `the shell did not turn ${dataTheme}`,
    );
    await waitGone(browser, '.n-dropdown-menu', 'the theme menu');
  }

  // A picture in each theme; the page is light again afterwards.
  async function shotsInBothThemes(name) {
    await shot(`${name}-light`);
    await chooseTheme('深色', 'dark');
    await shot(`${name}-dark`);
    await chooseTheme('浅色', 'light');
  }

  for (const [width, height] of SIZES) {
    const size = `${width}x${height}`;

    it(`${size}: the SMS list keeps its message text readable and scrolls sideways instead`, async () => {
      await resize(width, height);
      await clickText(browser, '.nav-tab', '短信记录列表');
      await waitRows(browser, 10);
      const layout = await browser.execute(() => {
        const heads = [...document.querySelectorAll('.sms-list thead th')];
        const content = heads.find((th) => th.textContent.trim() === '内容');
        const body = document.querySelector('.sms-list .table-body');
        return {
          content: content.getBoundingClientRect().width,
          sideways: body.scrollWidth > body.clientWidth,
          bar: body.offsetHeight - body.clientHeight,
        };
      });
      assert.ok(layout.content >= 200, `the message text column is ${layout.content} px wide`);
      // Narrower than the columns: the rows scroll sideways under the page's own bar, below them.
      assert.deepEqual([layout.sideways, layout.bar], [true, 12]);
      await shotsInBothThemes(`sms-list-${size}`);
    });

    it(`${size}: the card list's fixed column covers the cells under it up to the area's edge`, async () => {
      await resize(width, height);
      await waitBackendQuiet();
      await openCardView(browser);
      const edges = await browser.execute((view) => {
        const body = document.querySelector(`${view} .table-body`);
        const box = body.getBoundingClientRect();
        const inner = box.left + body.clientLeft + body.clientWidth;
        const fixed = [...document.querySelectorAll(`${view} .list-table__fixed-right`)];
        return { inner, rights: [...new Set(fixed.map((cell) => Math.round(cell.getBoundingClientRect().right)))] };
      }, CARDS);
      assert.deepEqual(edges.rights, [Math.round(edges.inner)], 'no cell shows to the right of the fixed column');
      await shotsInBothThemes(`tel-info-${size}`);
    });

    it(`${size}: the SMS history keeps its height on its last page, its bar beside the rows`, async () => {
      await resize(width, height);
      const cards = (await fakeControl('GET', '/__fake/tel-info/cards')).slice(0, 10);
      let card;
      let total = 0;
      for (const candidate of cards) {
        ({ total } = await backendSmsPage(1, 10, candidate.tel));
        if (total > 10) {
          card = candidate;
          break;
        }
      }
      assert.ok(card, 'a card with more than one page of messages');
      await waitBackendQuiet();
      await cardAction(browser, card.tel, '短信历史');
      await waitModal(browser, `短信历史 - ${card.tel}`);
      const rowCount = () => browser.execute(() => document.querySelectorAll('.app-modal-card .list-table tbody tr').length);
      const loaded = (count) =>
        waitPage(
          browser,
          async () => (await rowCount()) === count && (await browser.$$('.app-modal-card .list-table__loading')).length === 0,
          `the history did not show ${count} rows`,
        );
      await loaded(10);
      // Its laid-out height: the dialog may still be growing into place (a transform) when the rows show.
      const dialogHeight = () => browser.execute(() => document.querySelector('.app-modal-card').offsetHeight);
      const first = await dialogHeight();
      const bar = await barRoom(browser, '.app-modal-card .modal-table-wrap');
      await shotsInBothThemes(`history-${size}`);

      const last = Math.ceil(total / 10);
      await waitBackendQuiet();
      await clickText(browser, '.app-modal-card .n-pagination-item', String(last));
      await loaded(total - (last - 1) * 10);
      assert.equal(await dialogHeight(), first, 'the dialog kept its height on the last page');
      if (bar.overflows) assert.equal(bar.room, 12, 'the rows scroll beside the bar, not under it');
      await closeModal(browser);
    });

    it(`${size}: the privacy policy's bar stands beside its lines`, async () => {
      await resize(width, height);
      await clickText(browser, '.footer-link', '隐私');
      await waitModal(browser, '隐私政策');
      const bar = await barRoom(browser, '.legal-body');
      assert.ok(bar.overflows, 'the policy is longer than its dialog here');
      assert.equal(bar.room, 12);
      await shotsInBothThemes(`privacy-${size}`);
      await closeModal(browser);
    });

    it(`${size}: About wraps the support address only at its punctuation, its lists' bars beside them`, async () => {
      await resize(width, height);
      await clickText(browser, '.footer-link', '关于');
      await waitShown(browser, '.about', 'the About panel');
      await waitPage(
        browser,
        () => browser.execute(() => document.querySelector('.n-drawer').getBoundingClientRect().left < window.innerWidth - 100),
        'the About panel did not slide in',
      );
      // The address's lines, from where each of its characters stands.
      const lines = await browser.execute(() => {
        const text = document.querySelector('.mast-contact a[href^="mailto:"]');
        const range = document.createRange();
        const rows = [];
        let top = null;
        const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (let i = 0; i < node.length; i++) {
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const at = Math.round(range.getBoundingClientRect().top);
            if (top === null || at > top + 2) rows.push('');
            top = top === null || at > top + 2 ? at : top;
            rows[rows.length - 1] += node.data[i];
          }
        }
        return rows;
      });
      assert.equal(lines.join(''), 'support@heshuo.example.com');
      for (const line of lines.slice(0, -1)) assert.match(line, /[@._+-]$/, `the address broke as ${JSON.stringify(lines)}`);
      const strengths = await barRoom(browser, '.about-strengths');
      if (strengths.overflows) assert.equal(strengths.room, 12, 'the cards scroll beside the bar, not under it');
      await shotsInBothThemes(`about-${size}`);
      await browser.keys('Escape');
      await waitGone(browser, '.about', 'the About panel', LONG);
    });
  }
});
