// The phone-card view of the real client against the fake backend: the list and its filter, adding,
// editing and deleting a card, the SMS history, the two bill queries, the number test, the device
// binding, a failing dialog, and screenshots of the view and each dialog in both themes.
//
// Every step that sets off backend requests first waits for a second without any, so the client's
// own limit of five requests a second never refuses one of them.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { fakeControl, waitFor } from './desktop.mjs';
import {
  CARDS,
  LONG,
  waitBackendQuiet,
  backendRequests,
  backendSmsPage,
  byText,
  cardAction,
  clickText,
  closeModal,
  closePopovers,
  listCells,
  openCardView,
  replaceValue,
  screenshot,
  setTheme,
  shotsDir,
  signIn,
  startPageSuite,
  stopPageSuite,
  waitGone,
  waitList,
  waitModal,
  waitNoModal,
  waitPage,
  waitShown,
  waitToast,
} from './pageflow.mjs';

const LIST = '/admin-api/sms/tel-info/pageWithTrade';
const NEW_CARD = { tel: '19912345678', remark: '测试机房-01', balance: '88' };

// The cards as the backend holds them, newest first.
const backendCards = () => fakeControl('GET', '/__fake/tel-info/cards');

// The balance cell as the operator reads it, from the backend's own card.
function balanceCell(card) {
  const at = new Date(card.balanceTime);
  const date = `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
  return `${card.balance}(上次查询时间：${date})`;
}

const STATUS = ['正常', '停机', '欠费', '离线'];

// The cells of the first columns of a card as the list shows them (actions left out).
const cardCells = (card) => [
  card.tel,
  card.iccid,
  card.deviceStatus,
  card.provider ?? '-',
  balanceCell(card),
  STATUS[card.status],
  card.remark,
];

const shownCards = async (browser) => (await listCells(browser, CARDS)).map((cells) => cells.slice(0, 7));

describe('phone-card view', () => {
  let suite;
  let browser;

  before(async () => {
    suite = await startPageSuite();
    browser = suite.browser;
    await signIn(browser);
  });

  after(() => stopPageSuite(suite));

  const shot = (name) => screenshot(browser, join(shotsDir, `${name}.png`));

  // The delete's confirm popover, shown and done fading in (for its picture).
  async function waitConfirm() {
    await waitShown(browser, '.n-popconfirm', 'the confirm popover');
    await waitPage(
      browser,
      () =>
        browser.execute(() =>
          [...document.querySelectorAll('.n-popover')].every((p) => getComputedStyle(p).opacity === '1'),
        ),
      'the confirm popover did not finish appearing',
    );
  }

  // The table scrolled to its right end (the status tags and the fixed actions column), then back.
  async function scrolledShot(name) {
    const scroll = (left) =>
      browser.execute((x) => {
        document.querySelector('.tel-info .table-body').scrollLeft = x;
      }, left);
    await scroll(10000);
    await shot(name);
    await scroll(0);
  }

  // The list as the backend has it: the first ten cards, newest first, and the total.
  async function waitBackendList() {
    const cards = await backendCards();
    const expected = cards.slice(0, 10).map(cardCells);
    await waitList(browser, CARDS, () => true, 'its rows');
    await waitPage(browser, async () => JSON.stringify(await shownCards(browser)) === JSON.stringify(expected), "the list did not show the backend's cards");
    assert.equal(await (await browser.$(`${CARDS} .total-text`)).getText(), `共 ${cards.length} 条`);
  }

  // Waits until the list has been asked again (a reload) and has its answer.
  async function waitReload(listedBefore) {
    await waitFor(async () => (await backendRequests(LIST)).length > listedBefore, 'the card list to be reloaded', LONG);
    await waitList(browser, CARDS, () => true, 'the reloaded rows');
  }

  it("lists the backend's cards, newest first, with balance, status tag and total", async () => {
    await waitBackendQuiet();
    await openCardView(browser);
    assert.equal(await (await browser.$(`${CARDS} .data-page-title`)).getText(), '卡管理');
    await waitBackendList();
    // One filter and no badge: the search bar has no toggle.
    assert.equal((await browser.$$(`${CARDS} .filter-toggle`)).length, 0);
    assert.equal((await browser.$$(`${CARDS} .filter-field`)).length, 1);
    const heads = await browser.execute((s) => [...document.querySelectorAll(s)].map((th) => th.textContent.trim()), `${CARDS} thead th`);
    assert.deepEqual(heads, ['手机号', 'ICCID', '设备状态', '运营商', '余额', '卡状态', '卡位置', '操作']);
    // The columns are wider than the window: the rows scroll sideways under the page's own 12 px
    // bar (the engine's overlay bar would be drawn above the dialogs).
    const bar = await browser.execute((s) => {
      const body = document.querySelector(s);
      return { overflow: body.scrollWidth > body.clientWidth, height: body.offsetHeight - body.clientHeight };
    }, `${CARDS} .table-body`);
    assert.deepEqual(bar, { overflow: true, height: 12 });
    await shot('tel-info-light');
    await scrolledShot('tel-info-scrolled-light');
  });

  it('filters by number; reset lists every card again', async () => {
    const cards = await backendCards();
    const part = cards[3].tel.slice(3, 9);
    const matching = cards.filter((card) => card.tel.includes(part));
    await waitBackendQuiet();
    await (await browser.$(`${CARDS} .filter-input input`)).setValue(part);
    await (await browser.$(`${CARDS} .search-btn`)).click();
    await waitList(
      browser,
      CARDS,
      (rows) => JSON.stringify(rows.map((cells) => cells[0])) === JSON.stringify(matching.map((c) => c.tel)),
      `the ${matching.length} cards with ${part}`,
    );
    const [asked] = (await backendRequests(LIST)).slice(-1);
    assert.equal(new URLSearchParams(asked.query).get('tel'), part);

    await waitBackendQuiet();
    await (await browser.$(`${CARDS} .reset-btn`)).click();
    await waitBackendList();
    assert.equal(await (await browser.$(`${CARDS} .filter-input input`)).getValue(), '');
  });

  it('keeps the search bar as it is while a query runs', async () => {
    const shape = () =>
      browser.execute(
        (s) => [...document.querySelectorAll(s)].map((e) => JSON.stringify(e.getBoundingClientRect())),
        `${CARDS} .filter-label, ${CARDS} .filter-input, ${CARDS} .search-btn, ${CARDS} .reset-btn`,
      );
    const idle = await shape();
    await waitBackendQuiet();
    await fakeControl('POST', '/__fake/tel-info/hold', { endpoint: 'pageWithTrade' });
    after(() => fakeControl('POST', '/__fake/tel-info/release', {}));
    await (await browser.$(`${CARDS} .search-btn`)).click();
    await waitShown(browser, `${CARDS} .search-btn--loading .search-btn-spinner`, 'the search spinner');
    // A button that grew for its spinner would narrow the filters and move their captions.
    assert.deepEqual(await shape(), idle);
    await fakeControl('POST', '/__fake/tel-info/release', { endpoint: 'pageWithTrade' });
    await waitBackendList();
    assert.deepEqual(await shape(), idle);
  });

  it('adds a card, which the list shows first', async () => {
    await waitBackendQuiet();
    await (await browser.$(`${CARDS} .tel-info-add`)).click();
    const form = await waitModal(browser, '新增卡片');
    const inputs = await form.$$('input');
    assert.equal(inputs.length, 3);
    for (const input of inputs) assert.equal(await input.getValue(), '');
    await inputs[0].setValue(NEW_CARD.tel);
    await inputs[1].setValue(NEW_CARD.remark);
    await inputs[2].setValue(NEW_CARD.balance);
    await shot('tel-info-form-light');
    const listed = (await backendRequests(LIST)).length;
    await (await form.$('.tel-form-save')).click();
    await waitNoModal(browser);
    await waitReload(listed);
    const [card] = await backendCards();
    assert.deepEqual([card.tel, card.remark, card.balance], [NEW_CARD.tel, NEW_CARD.remark, Number(NEW_CARD.balance)]);
    await waitBackendList();
  });

  it('edits the card', async () => {
    await waitBackendQuiet();
    await cardAction(browser, NEW_CARD.tel, '编辑');
    const form = await waitModal(browser, '编辑卡片');
    const inputs = await form.$$('input');
    assert.deepEqual(
      [await inputs[0].getValue(), await inputs[1].getValue(), await inputs[2].getValue()],
      [NEW_CARD.tel, NEW_CARD.remark, NEW_CARD.balance],
    );
    await replaceValue(browser, inputs[1], '测试机房-02');
    await replaceValue(browser, inputs[2], '120');
    const listed = (await backendRequests(LIST)).length;
    await (await form.$('.tel-form-save')).click();
    await waitNoModal(browser);
    await waitReload(listed);
    const [card] = await backendCards();
    assert.deepEqual([card.tel, card.remark, card.balance], [NEW_CARD.tel, '测试机房-02', 120]);
    await waitBackendList();
  });

  it('edits a card whose balance has a fraction only once the operator makes it whole', async () => {
    const card = (await backendCards())
      .slice(0, 10)
      .find((c) => c.balance !== null && !Number.isInteger(c.balance) && c.tel !== NEW_CARD.tel);
    const UPDATE = '/admin-api/sms/tel-info/update';
    await waitBackendQuiet();
    await cardAction(browser, card.tel, '编辑');
    const form = await waitModal(browser, '编辑卡片');
    const [, remark, balance] = await form.$$('input');
    assert.equal(await balance.getValue(), String(card.balance));
    await replaceValue(browser, remark, '测试机房-03');
    // Through the balance field and out again without typing.
    await balance.click();
    await remark.click();
    assert.equal(await balance.getValue(), String(card.balance));
    const updates = (await backendRequests(UPDATE)).length;
    await (await form.$('.tel-form-save')).click();
    await waitPage(browser, async () => (await form.$$('.app-modal-alert')).length > 0, 'no error alert');
    assert.equal(await (await form.$('.app-modal-alert .n-alert-body__content')).getText(), '余额须为整数，请改为整数后再保存');
    assert.equal(await balance.getValue(), String(card.balance));
    assert.equal((await backendRequests(UPDATE)).length, updates);
    await shot('tel-info-form-fraction-light');

    const whole = Math.round(card.balance);
    await replaceValue(browser, balance, String(whole));
    const listed = (await backendRequests(LIST)).length;
    await (await form.$('.tel-form-save')).click();
    await waitNoModal(browser);
    await waitReload(listed);
    const saved = (await backendCards()).find((c) => c.id === card.id);
    assert.deepEqual([saved.remark, saved.balance], ['测试机房-03', whole]);
    await waitBackendList();
  });

  it('keeps every row one line high after an edit gives a card a long location', async () => {
    const remark = '深圳南山科技园二期机房A区03号机柜第7层';
    await waitBackendQuiet();
    await cardAction(browser, NEW_CARD.tel, '编辑');
    const form = await waitModal(browser, '编辑卡片');
    await replaceValue(browser, (await form.$$('input'))[1], remark);
    const listed = (await backendRequests(LIST)).length;
    await (await form.$('.tel-form-save')).click();
    await waitNoModal(browser);
    await waitReload(listed);
    await waitBackendList();
    // Each row's height (without the last row's missing bottom line), and its location cell.
    const rows = await browser.execute(
      (s) =>
        [...document.querySelectorAll(s)].map((tr) => {
          const place = tr.querySelectorAll('td')[6];
          return { height: place.clientHeight, place: place.textContent, cut: place.scrollWidth > place.clientWidth };
        }),
      `${CARDS} .list-table tbody tr`,
    );
    assert.ok(rows.find((row) => row.place === remark)?.cut, `the long location is cut to its column: ${JSON.stringify(rows)}`);
    assert.equal(new Set(rows.map((row) => row.height)).size, 1, `uneven rows: ${JSON.stringify(rows)}`);
  });

  it('shows the SMS history a page at a time, reloading the card list with each page', async () => {
    // The first card on the page with more than one page of messages.
    const cards = (await backendCards()).slice(0, 10);
    let card;
    let history;
    for (const candidate of cards) {
      history = await backendSmsPage(1, 10, candidate.tel);
      if (history.total > 10) {
        card = candidate;
        break;
      }
    }
    assert.ok(card, 'a card with more than ten messages');
    await waitBackendQuiet();
    const listed = (await backendRequests(LIST)).length;
    await cardAction(browser, card.tel, '短信历史');
    const dialog = await waitModal(browser, `短信历史 - ${card.tel}`);
    const historyIds = async () =>
      browser.execute(
        () => [...document.querySelectorAll('.app-modal-card .list-table tbody tr')].map((tr) => Number(tr.querySelector('td').textContent)),
      );
    await waitPage(browser, async () => JSON.stringify(await historyIds()) === JSON.stringify(history.list.map((s) => s.id)), 'the history did not show the first page');
    assert.equal(await (await dialog.$('.total-text')).getText(), `共 ${history.total} 条`);
    await waitReload(listed);
    // The list's sideways scroll bar lies under the dialog and its mask, not over them.
    const above = await browser.execute((s) => {
      const body = document.querySelector(s).getBoundingClientRect();
      const hit = document.elementFromPoint(body.left + body.width / 2, body.bottom - 6);
      return hit !== null && hit.closest('.n-modal-container') !== null;
    }, `${CARDS} .table-body`);
    assert.ok(above, 'the dialog is stacked above the list');
    await shot('tel-info-history-light');

    await waitBackendQuiet();
    const second = await backendSmsPage(2, 10, card.tel);
    const listedAgain = (await backendRequests(LIST)).length;
    await clickText(browser, '.app-modal-card .n-pagination-item', '2');
    await waitPage(browser, async () => JSON.stringify(await historyIds()) === JSON.stringify(second.list.map((s) => s.id)), 'the history did not show the second page');
    await waitReload(listedAgain);
    await closeModal(browser);
  });

  it('the fast bill query shows the balance line and the list shows the new query date', async () => {
    const [, card] = await backendCards();
    await waitBackendQuiet();
    const listed = (await backendRequests(LIST)).length;
    await cardAction(browser, card.tel, '查询话费(快速)');
    const dialog = await waitModal(browser, '话费查询结果');
    const line = `${card.tel}：话费余额 ${card.balance.toFixed(2)} 元`;
    await waitPage(browser, async () => (await (await dialog.$('.bill-result')).getText()) === line, `no line "${line}"`);
    await waitReload(listed);
    await waitBackendList();
    await shot('tel-info-bill-light');
    await closeModal(browser);
    await closePopovers(browser);
  });

  it('the bill query by SMS shows its toast, and its spinner until the reloaded list arrives', async () => {
    const [, , card] = await backendCards();
    await waitBackendQuiet();
    await fakeControl('POST', '/__fake/tel-info/hold', { endpoint: 'telBillSms' });
    after(() => fakeControl('POST', '/__fake/tel-info/release', {}));
    await cardAction(browser, card.tel, '查询话费(短信)');
    const held = async (endpoint) => ((await fakeControl('GET', '/__fake/tel-info/held')).held[endpoint] ?? 0) > 0;
    await waitFor(() => held('telBillSms'), 'the bill query by SMS to arrive', LONG);
    const [button] = await byText(browser, '.action-button-overflow .tiny-btn', '查询话费(短信)');
    const spinning = async () => (await button.getAttribute('class')).includes('tiny-btn--loading');
    assert.ok(await spinning(), `the button spins while the query runs: ${await button.getHTML()}`);

    // The reload after the answer waits too: the toast is up and the spinner still turns.
    await fakeControl('POST', '/__fake/tel-info/hold', { endpoint: 'pageWithTrade' });
    await fakeControl('POST', '/__fake/tel-info/release', { endpoint: 'telBillSms' });
    await waitToast(browser, `已向${card.tel}发送余额查询短信`);
    await waitFor(() => held('pageWithTrade'), 'the reload to arrive', LONG);
    assert.ok(await spinning(), 'the button spins until the reload has answered');
    // The reloaded rows replace the row the popover belonged to, and the popover goes with it.
    await fakeControl('POST', '/__fake/tel-info/release', { endpoint: 'pageWithTrade' });
    await waitGone(browser, '.tiny-btn--loading', 'the spinner');
    await waitGone(browser, '.action-button-overflow', 'the row actions popover');
  });

  it('the number test shows its sentence', async () => {
    const [, , , card] = await backendCards();
    await waitBackendQuiet();
    await cardAction(browser, card.tel, '号码检测');
    const dialog = await waitModal(browser, '手机号信息');
    const sentence = `${card.tel}： 当前状态：${STATUS[card.status]} , 运营商：${card.provider}, 省份：广东, 城市：深圳。`;
    await waitPage(browser, async () => (await (await dialog.$('.test-result')).getText()) === sentence, `no sentence "${sentence}"`);
    await shot('tel-info-test-light');
    await closeModal(browser);
    await closePopovers(browser);
  });

  it("binding: a bound card's fields as a list, an unbound one's request with a toast", async () => {
    // Of the sample cards those with an id divisible by 3 have no device; a new card has none.
    const cards = (await backendCards()).slice(0, 10);
    const bound = cards.find((card) => card.id % 3 !== 0 && card.tel !== NEW_CARD.tel);
    const unbound = cards.find((card) => card.tel === NEW_CARD.tel);
    await waitBackendQuiet();
    await cardAction(browser, bound.tel, '绑定设备');
    await waitModal(browser, '绑定查询结果');
    let rows;
    await waitPage(
      browser,
      async () => {
        rows = await browser.execute(() =>
          [...document.querySelectorAll('.app-modal-card .app-modal-data tr')].map((tr) =>
            [...tr.querySelectorAll('th, td')].map((cell) => cell.textContent.trim()),
          ),
        );
        return rows.length > 0;
      },
      'no binding fields',
    );
    // Keys in sorted order (the core hands objects on sorted); the heartbeat is null for an
    // offline device and a time for an online one.
    assert.deepEqual(
      rows.map(([key]) => key),
      ['bindTime', 'deviceId', 'deviceName', 'iccid', 'lastHeartbeat', 'tel'],
    );
    assert.deepEqual(rows[1], ['deviceId', `DEV-${bound.id}`]);
    assert.deepEqual(rows[5], ['tel', bound.tel]);
    await shot('tel-info-bind-light');
    await closeModal(browser);
    await closePopovers(browser);

    await waitBackendQuiet();
    await cardAction(browser, unbound.tel, '绑定设备');
    await waitToast(browser, '发送成功，请稍等正在绑定');
    await waitNoModal(browser);
    await closePopovers(browser);
  });

  it('a failing query shows its error text in the dialog and reloads nothing', async () => {
    const [, card] = await backendCards();
    await waitBackendQuiet();
    await fakeControl('POST', '/__fake/tel-info/fail', { endpoint: 'telTest', code: 500, msg: '上游超时' });
    const listed = (await backendRequests(LIST)).length;
    await cardAction(browser, card.tel, '号码检测');
    const dialog = await waitModal(browser, '手机号信息');
    await waitPage(browser, async () => (await dialog.$$('.app-modal-alert')).length > 0, 'no error alert');
    // The core's own text, not the backend's.
    assert.equal(await (await dialog.$('.app-modal-alert .n-alert-body__content')).getText(), '号码检测失败');
    assert.equal((await backendRequests(LIST)).length, listed);
    await shot('tel-info-test-failed-light');
    await closeModal(browser);
    await closePopovers(browser);
  });

  it('a failed fast bill query leaves no "更多" menu behind its dialog, nor after it', async () => {
    const [, card] = await backendCards();
    await waitBackendQuiet();
    await fakeControl('POST', '/__fake/tel-info/fail', { endpoint: 'telBill', code: 500, msg: '上游超时' });
    await cardAction(browser, card.tel, '查询话费(快速)');
    const dialog = await waitModal(browser, '话费查询结果');
    await waitPage(browser, async () => (await dialog.$$('.app-modal-alert')).length > 0, 'no error alert');
    assert.equal(await (await dialog.$('.app-modal-alert .n-alert-body__content')).getText(), '话费查询失败');
    await waitGone(browser, '.action-button-overflow', 'the row actions popover');
    await closeModal(browser);
    assert.equal((await browser.$$('.action-button-overflow')).length, 0);
  });

  it('deletes a card after Confirm; the row goes', async () => {
    await waitBackendQuiet();
    await cardAction(browser, NEW_CARD.tel, '删除');
    await waitConfirm();
    assert.equal(await (await browser.$('.n-popconfirm .n-popconfirm__body')).getText(), '确认删除这张卡片吗？');
    await shot('tel-info-delete-light');
    const listed = (await backendRequests(LIST)).length;
    await clickText(browser, '.n-popconfirm .n-button', 'Confirm');
    await waitGone(browser, '.n-popconfirm', 'the confirm popover');
    await waitReload(listed);
    assert.ok(!(await backendCards()).some((card) => card.tel === NEW_CARD.tel));
    await waitBackendList();
    await closePopovers(browser);
  });

  it('the view and its dialogs in the dark theme (screenshots)', async () => {
    const [card] = await backendCards();
    await setTheme(browser, '深色', 'dark');
    await shot('tel-info-dark');
    await scrolledShot('tel-info-scrolled-dark');
    const shots = [
      ['新增', '新增卡片', 'tel-info-form-dark'],
      ['短信历史', `短信历史 - ${card.tel}`, 'tel-info-history-dark'],
      ['查询话费(快速)', '话费查询结果', 'tel-info-bill-dark'],
      ['号码检测', '手机号信息', 'tel-info-test-dark'],
      ['绑定设备', '绑定查询结果', 'tel-info-bind-dark'],
    ];
    for (const [action, title, name] of shots) {
      await waitBackendQuiet();
      if (action === '新增') await (await browser.$(`${CARDS} .tel-info-add`)).click();
      else await cardAction(browser, card.tel, action);
      await waitModal(browser, title);
      // The dialog's query and the reload behind it have answered.
      await waitGone(browser, '.app-modal-card .n-spin-body', 'the dialog spinner');
      await waitGone(browser, '.app-modal-card .list-table__loading', 'the history spinner');
      await waitList(browser, CARDS, () => true, 'its rows');
      await shot(name);
      await closeModal(browser);
    }
    // The delete's confirm popover, left with Cancel.
    await cardAction(browser, card.tel, '删除');
    await waitConfirm();
    await shot('tel-info-delete-dark');
    await clickText(browser, '.n-popconfirm .n-button', 'Cancel');
    await waitGone(browser, '.n-popconfirm', 'the confirm popover');
    assert.ok((await backendCards()).some((c) => c.id === card.id));
    await closePopovers(browser);
  });
});
