// The real client under WebDriver: the embedded page, the bridge and its refusals, events, the
// page guard, and the single instance.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { visibleWindow, waitFor, windowStartupId } from './desktop.mjs';
import { call, launchAgain, openedUrls, waitForOpenedUrl, startDriver, startFakeBackend, startSession } from './support.mjs';

const FIXTURE = 'tovi://localhost/__e2e/bridge.html';
// Waits that survive a loaded machine.
const WAIT = 30000;

describe('tovi client', () => {
  let backend;
  let driver;
  let browser;

  before(async () => {
    backend = await startFakeBackend();
    if (!backend) console.log('# no tests/fake_backend in this tree: commands answer without a backend');
    driver = await startDriver();
    browser = await startSession(driver.port);
  });

  after(async () => {
    if (browser) await browser.deleteSession().catch(() => {});
    driver?.child.kill();
    backend?.kill();
  });

  async function openFixture() {
    await browser.url(FIXTURE);
    await browser.waitUntil(async () => (await browser.$('#status').getText()) === 'ready', {
      timeout: WAIT,
      timeoutMsg: 'fixture page did not become ready',
    });
  }

  it('shows the page from the embedded table in the window "main"', async () => {
    await browser.waitUntil(async () => (await browser.getTitle()) === '禾朔短信助手', { timeout: WAIT });
    // The page's hash router may add its route after "#".
    assert.match(await browser.getUrl(), /^tovi:\/\/localhost\/index\.html(#.*)?$/);
    // A module script and a stylesheet with crossorigin load from the same table.
    await openFixture();
    assert.equal(await browser.$('#status').getCSSProperty('color').then((c) => c.parsed.hex), '#008000');
  });

  it('answers a command call with its envelope', async () => {
    await openFixture();
    assert.deepEqual(await call(browser, 'sms_session'), { ok: true, value: { code: 0, data: false, msg: 'ok' } });
  });

  it('rejects an unknown command with "Command {} not found"', async () => {
    assert.deepEqual(await call(browser, 'no_such_command'), {
      ok: false,
      error: 'Command no_such_command not found',
    });
    assert.deepEqual(await browser.execute(() => window.__e2e.pageErrors), []);
  });

  it('checks framework commands against the window grant', async () => {
    assert.deepEqual(await call(browser, 'plugin:app|version'), { ok: true, value: '0.1.6' });
    const maximized = await call(browser, 'plugin:window|is_maximized');
    assert.equal(typeof maximized.value, 'boolean');
    for (const cmd of ['plugin:window|set_title', 'plugin:window|close', 'plugin:process|exit', 'plugin:notification|notify']) {
      assert.deepEqual(await call(browser, cmd, { title: 'x' }), { ok: false, error: `Command ${cmd} not allowed by ACL` });
    }
    assert.deepEqual(await call(browser, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      error: 'Not allowed to open url file:///etc/passwd',
    });
    assert.deepEqual(await call(browser, 'plugin:event|listen', {}), {
      ok: false,
      error: 'invalid args `event` for command `listen`: command listen missing required key event',
    });
  });

  it('delivers events to a listening page until it stops listening', async () => {
    await openFixture();
    const listened = await call(browser, 'plugin:event|listen', { event: 'e2e-ping', handler: 1 });
    assert.equal(listened.ok, true);
    await call(browser, 'plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } });
    await browser.waitUntil(() => browser.execute(() => window.__e2e.events.length === 1), { timeout: WAIT });
    assert.deepEqual(await browser.execute(() => window.__e2e.events), [{ event: 'e2e-ping', payload: { n: 1 } }]);
    await call(browser, 'plugin:event|unlisten', { event: 'e2e-ping', eventId: listened.value });
    await call(browser, 'plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } });
    await call(browser, 'sms_session'); // one round trip later the second emit would have arrived
    assert.equal(await browser.execute(() => window.__e2e.events.length), 1);
  });

  // Frames and pages of another origin never load in the window at all (navigation.test.mjs).
  it('keeps the bridge out of reach of the main world and of the page\'s own frames', async () => {
    await openFixture();
    assert.equal(await browser.execute(() => window.__e2e.mainWorldSeesHandler()), false);
    const report = await browser.executeAsync((done) => {
      // A frame made without an address: one with an empty document's address (about:blank,
      // srcdoc) is refused, as the engine does not say which frame would get it.
      const frame = document.createElement('iframe');
      frame.onload = () => {
        const w = frame.contentWindow;
        let replied = false;
        w.addEventListener('tovi:reply', () => (replied = true));
        w.dispatchEvent(new w.CustomEvent('tovi:invoke', { detail: JSON.stringify({ id: 9001, cmd: 'sms_session', args: {} }) }));
        const handlerVisible = !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.tovi);
        // One round trip of the page's own bridge later, a reply to the frame would have come.
        window.__e2e.call('sms_session', {}).then(() => done({ handlerVisible, replied }));
      };
      document.body.appendChild(frame);
    });
    assert.deepEqual(report, { handlerVisible: false, replied: false });
  });

  it('cancels the blocked shortcuts and the context menu without hiding them from the page', async () => {
    await openFixture();
    await browser.$('body').click();
    await browser.execute(() => (window.__e2e.keyEvents.length = 0));
    const blocked = [
      ['F3'], ['Control', 'f'], ['Control', 'g'], ['Control', 'Shift', 'g'], ['F7'], ['Control', 'Shift', 'i'],
      ['Control', 'j'], ['Shift', 'Tab'], ['F5'], ['Control', 'F5'], ['Shift', 'F5'], ['Control', 'r'],
      ['Control', 'Shift', 'r'], ['Control', 'u'], ['Control', 'o'], ['Control', 'p'], ['Control', 'Shift', 'p'],
    ];
    // An extra modifier, or a key not in the table, keeps the browser's behaviour.
    const allowed = [['Control', 'Alt', 'f'], ['Control', 'Shift', 'f'], ['Shift', 'F3'], ['Alt', 'F5'], ['F12']];
    const combos = [...blocked.map((k) => [k, true]), ...allowed.map((k) => [k, false])];
    for (const [keys] of combos) {
      await browser.performActions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            ...keys.map((k) => ({ type: 'keyDown', value: keyValue(k) })),
            ...[...keys].reverse().map((k) => ({ type: 'keyUp', value: keyValue(k) })),
          ],
        },
      ]);
      await browser.releaseActions();
    }
    const seen = await browser.execute(() =>
      window.__e2e.keyEvents.filter((e) => !['Control', 'Shift', 'Alt'].includes(e.key)),
    );
    assert.deepEqual(
      seen.map((e) => `${e.key === 'Unidentified' ? e.code : e.key}:${e.prevented}`),
      combos.map(([keys, prevented]) => `${expectedKey(keys)}:${prevented}`),
      JSON.stringify(seen),
    );
    // A right click reaches the page's listener with its default action cancelled.
    await browser.execute(() => {
      window.__contextMenus = [];
      window.addEventListener('contextmenu', (e) => setTimeout(() => window.__contextMenus.push(e.defaultPrevented)));
    });
    await browser.$('#status').click({ button: 'right' });
    await browser.waitUntil(() => browser.execute(() => window.__contextMenus.length === 1), { timeout: WAIT });
    assert.deepEqual(await browser.execute(() => window.__contextMenus), [true]);
  });

  it('hands outward links to the system handler and stays on the page', async () => {
    await openFixture();
    await browser.$('#outward').click();
    const opened = await waitForOpenedUrl();
    assert.equal(opened, 'https://example.com/');
    assert.equal(await browser.getUrl(), FIXTURE);
    assert.equal((await browser.getWindowHandles()).length, 1);
    // A "file:" address is not the link opener's to take. The outward link clicked after it marks
    // when the first click has been handled: links are handed over in the order they are clicked.
    await browser.$('#local-file').click();
    await browser.$('#outward').click();
    await waitFor(() => openedUrls().length >= 2, 'the second outward link', WAIT);
    assert.deepEqual(openedUrls(), ['https://example.com/', 'https://example.com/']);
    assert.equal(await browser.getUrl(), FIXTURE);
  });

  it('hands a second launch over to the running client, which keeps its one window', async () => {
    await openFixture();
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);
    const third = await launchAgain();
    assert.equal(third.code, 0, third.output);
    assert.equal((await browser.getWindowHandles()).length, 1);
    assert.equal(await browser.$('#status').getText(), 'ready');
  });

  // A launcher's busy cursor ends when the window it started (here: the running one) says so.
  it('carries the launcher\'s startup id over to the running client\'s window', async () => {
    await openFixture();
    const id = `tovi-e2e-launcher-${process.pid}`;
    const second = await launchAgain(30000, { DESKTOP_STARTUP_ID: id });
    assert.equal(second.code, 0, second.output);
    const window = await waitFor(() => visibleWindow('禾朔短信助手'), 'the client\'s window', WAIT);
    await waitFor(async () => (await windowStartupId(window)) === id, 'the startup id on the window', WAIT,
      async () => `_NET_STARTUP_ID is ${await windowStartupId(window)}`);
  });
});

// The key value the page sees: Shift makes a letter upper case.
function expectedKey(keys) {
  const key = keys.at(-1);
  return key.length === 1 && keys.includes('Shift') ? key.toUpperCase() : key;
}

function keyValue(name) {
  const special = {
    Control: '\uE009', Shift: '\uE008', Alt: '\uE00A', Tab: '\uE004',
    F3: '\uE033', F5: '\uE035', F7: '\uE037', F12: '\uE03C',
  };
  return special[name] ?? name;
}
