// The window holds the client's own page whatever the page or the web engine does: clicked outward
// links go to the system, every other navigation the page starts is refused, the page cannot close
// the window, odd addresses of the local scheme are refused, and a dead web process is replaced.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { clientRunning, sleep, visibleWindow, waitFor, xdotool } from './desktop.mjs';
import { clickText, signIn, waitShown } from './pageflow.mjs';
import {
  call,
  clientEnv,
  launchAgain,
  openedUrls,
  startDriver,
  startFakeBackend,
  startRemoteOrigin,
  startSession,
  toviBinary,
} from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const FIXTURE = 'tovi://localhost/__e2e/bridge.html';
const WAIT = 30000;
// The lines this suite waits for: what the window refused or handed on, and each page loaded.
clientEnv.TOVI_LOG = 'tovi::desktop::webview=debug,info';
const logFile = join(clientEnv.XDG_DATA_HOME, 'cn.quorbent.tovi', 'logs', 'tovi_rCURRENT.log');

function logLines() {
  return existsSync(logFile) ? readFileSync(logFile, 'utf8').split('\n') : [];
}

function countLines(text) {
  return logLines().filter((l) => l.includes(text)).length;
}

// Waits for one more log line holding `text` than there were when `before` was counted.
async function waitLine(text, before, what) {
  await waitFor(() => countLines(text) > before, what, WAIT, async () => logLines().slice(-5).join(' | '));
}

describe('the window keeps the client\'s page', () => {
  let backend;
  let remoteOrigin;
  let driver;
  let browser;

  before(async () => {
    await waitFor(() => !clientRunning(), 'the previous client to end', WAIT);
    backend = await startFakeBackend();
    remoteOrigin = await startRemoteOrigin();
    driver = await startDriver();
    browser = await startSession(driver.port);
  });

  after(async () => {
    if (browser) await browser.deleteSession().catch(() => {});
    driver?.child.kill();
    remoteOrigin?.server.close();
    backend?.kill();
  });

  async function openFixture() {
    await browser.url(FIXTURE);
    await browser.waitUntil(async () => (await browser.$('#status').getText()) === 'ready', {
      timeout: WAIT,
      timeoutMsg: 'fixture page did not become ready',
    });
  }

  // The page is still the fixture and still answers through the bridge.
  async function assertPageStays() {
    assert.equal(await browser.getUrl(), FIXTURE);
    const answer = await call(browser, 'sms_session');
    assert.equal(answer.ok, true, JSON.stringify(answer));
  }

  async function addElement(html) {
    await browser.execute((markup) => {
      const holder = document.createElement('div');
      holder.innerHTML = markup;
      document.body.appendChild(holder);
    }, html);
  }

  // First, while the window has its one start page: the engine lets a page close only a window
  // with no history of its own.
  it('hides the window when the page calls window.close() and keeps the client', async () => {
    await browser.waitUntil(async () => (await browser.getTitle()) === '禾朔短信助手', { timeout: WAIT });
    await waitFor(() => visibleWindow('禾朔短信助手'), 'the window to show', WAIT);
    const asked = countLines('the page asked to close the window');
    await browser.execute(() => setTimeout(() => window.close(), 0));
    await waitLine('the page asked to close the window', asked, 'the close request');
    // A close request like the title bar's: with no notification area here it minimizes the window
    // (which, with no window manager, stays on screen); the client and its page go on.
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);
    assert.ok(clientRunning());
    assert.equal(await browser.execute(() => document.title), '禾朔短信助手');
    assert.ok(await visibleWindow('禾朔短信助手'));
  });

  it('hands a clicked tel, mailto or plain http link to the system and keeps the page', async () => {
    await openFixture();
    const remote = `${remoteOrigin.origin}/remote.html`;
    await addElement(
      `<a id="tel" href="tel:4008001234">tel</a> <a id="mail" href="mailto:support@example.com">mail</a> ` +
        `<a id="plain" href="${remote}">plain</a>`,
    );
    const before = openedUrls().length;
    for (const [id, url] of [['tel', 'tel:4008001234'], ['mail', 'mailto:support@example.com'], ['plain', remote]]) {
      await browser.$(`#${id}`).click();
      await waitFor(() => openedUrls().includes(url), `${url} handed to the system`, WAIT);
    }
    assert.equal(openedUrls().length, before + 3);
    await assertPageStays();
  });

  it('takes files dropped on the window to the page and ignores dragged links and text', async () => {
    await openFixture();
    await browser.execute(() => (window.__e2e.events.length = 0));
    assert.equal((await call(browser, 'plugin:event|listen', { event: 'tovi://drag-drop', handler: 7 })).ok, true);
    const file = join(clientEnv.HOME, 'dropped file.txt');
    writeFileSync(file, 'dropped');
    const ignored = countLines('drop ignored: no files');
    await dragOntoWindow([`${remoteOrigin.origin}/remote.html`]);
    await waitLine('drop ignored: no files', ignored, 'the dragged link to be ignored');
    await dragOntoWindow([pathToFileURL(file).href]);
    await browser.waitUntil(() => browser.execute(() => window.__e2e.events.length >= 1), {
      timeout: WAIT,
      timeoutMsg: 'no drag-drop event reached the page',
    });
    const events = await browser.execute(() => window.__e2e.events);
    assert.equal(events.length, 1, JSON.stringify(events));
    assert.equal(events[0].event, 'tovi://drag-drop');
    assert.deepEqual(events[0].payload.paths, [file]);
    await assertPageStays();
  });

  // A name from an archive unpacked with GBK names, say: its bytes are not UTF-8. The page gets
  // GLib's display form of it, each such byte shown as U+FFFD.
  it('takes a dropped file whose name is not UTF-8 to the page as readable text', async () => {
    await openFixture();
    await browser.execute(() => (window.__e2e.events.length = 0));
    assert.equal((await call(browser, 'plugin:event|listen', { event: 'tovi://drag-drop', handler: 7 })).ok, true);
    writeFileSync(Buffer.concat([Buffer.from(`${clientEnv.HOME}/caf`), Buffer.from([0xe9]), Buffer.from('.txt')]), 'x');
    await dragOntoWindow([`${pathToFileURL(clientEnv.HOME).href}/caf%E9.txt`]);
    await browser.waitUntil(() => browser.execute(() => window.__e2e.events.length >= 1), {
      timeout: WAIT,
      timeoutMsg: 'no drag-drop event reached the page',
    });
    const events = await browser.execute(() => window.__e2e.events);
    assert.equal(events.length, 1, JSON.stringify(events));
    assert.deepEqual(events[0].payload.paths, [join(clientEnv.HOME, 'caf\uFFFD.txt')]);
    await assertPageStays();
  });

  it('refuses a form post and a frame of another origin', async () => {
    await openFixture();
    const remote = `${remoteOrigin.origin}/remote.html`;
    await addElement(`<form method="post" action="${remote}"><input name="q" value="1"><button id="post">go</button></form>`);
    let refused = countLines('navigation refused: form to');
    await browser.$('#post').click();
    await waitLine('navigation refused: form to', refused, 'the form post to be refused');
    await assertPageStays();

    refused = countLines(`navigation refused: other to ${remoteOrigin.origin}/frame.html`);
    await browser.execute((src) => window.__e2e.addFrame(src), `${remoteOrigin.origin}/frame.html`);
    await waitLine(`navigation refused: other to ${remoteOrigin.origin}/frame.html`, refused, 'the frame to be refused');
    assert.equal(await browser.execute(() => window.__e2e.frameReports.length), 0);
    await assertPageStays();
    assert.equal(openedUrls().filter((u) => u.startsWith(remoteOrigin.origin + '/frame')).length, 0);
  });

  it('keeps the page when a script changes location or opens a window', async () => {
    await openFixture();
    const remote = `${remoteOrigin.origin}/remote.html`;
    let refused = countLines(`navigation refused: other to ${remote}`);
    // From the page's own timer, not from the driver: what the page starts.
    await browser.execute((url) => setTimeout(() => (location.href = url), 0), remote);
    await waitLine(`navigation refused: other to ${remote}`, refused, 'the location change to be refused');
    await assertPageStays();
    // A window the page opens in the operator's click (a script's own is blocked by the engine).
    await addElement(`<button id="opener" onclick="window.open('${remote}')">open</button>`);
    refused = countLines(`navigation refused: other to ${remote} (new window)`);
    await browser.$('#opener').click();
    await waitLine(`navigation refused: other to ${remote} (new window)`, refused, 'the new window to be refused');
    assert.equal((await browser.getWindowHandles()).length, 1);
    await assertPageStays();
  });

  // The engine does not say which frame these are for: an empty document never replaces the page.
  it('keeps the page when a script, a clicked link or a refresh asks for an empty document', async () => {
    await openFixture();
    const byScript = 'navigation refused: other to about:blank';
    for (const how of ['href', 'replace']) {
      const refused = countLines(byScript);
      await browser.execute(
        (h) => setTimeout(() => (h === 'href' ? (location.href = 'about:blank') : location.replace('about:blank')), 0),
        how,
      );
      await waitLine(byScript, refused, `location.${how} to about:blank to be refused`);
      await assertPageStays();
    }
    await addElement('<a id="blank" href="about:blank">blank</a>');
    const byLink = 'navigation refused: link to about:blank';
    let refused = countLines(byLink);
    await browser.$('#blank').click();
    await waitLine(byLink, refused, 'the clicked link to about:blank to be refused');
    await assertPageStays();
    refused = countLines(byScript);
    await addElement('<meta http-equiv="refresh" content="0; url=about:blank">');
    await waitLine(byScript, refused, 'the refresh to about:blank to be refused');
    await assertPageStays();
  });

  it('refuses odd addresses of the local scheme and keeps running', async () => {
    await openFixture();
    const results = await browser.executeAsync((done) => {
      const tries = ['tovi:', 'tovi:/', 'tovi://', 'tovi://other/index.html'].map((u) =>
        fetch(u).then(() => `${u} loaded`, () => `${u} refused`),
      );
      const image = new Promise((r) => {
        const img = new Image();
        img.onload = () => r('image loaded');
        img.onerror = () => r('image refused');
        img.src = 'tovi:';
      });
      Promise.all([...tries, image]).then(done);
    });
    assert.deepEqual(results, ['tovi: refused', 'tovi:/ refused', 'tovi:// refused', 'tovi://other/index.html refused', 'image refused']);
    await assertPageStays();
  });

  it('hands the About panel\'s phone and e-mail links to the system and keeps the signed-in page', async () => {
    await browser.url('tovi://localhost/index.html');
    await signIn(browser, { remember: false });
    await clickText(browser, '.footer-link', '关于');
    for (const scheme of ['tel:', 'mailto:']) {
      const link = await browser.$(`a[href^="${scheme}"]`);
      await link.waitForDisplayed({ timeout: WAIT });
      // The panel grows into place: a click during its transition lands where the link is not yet.
      await browser.waitUntil(() => browser.execute(() => document.getAnimations().length === 0), {
        timeout: WAIT,
        timeoutMsg: 'the About panel did not settle',
      });
      const href = await link.getAttribute('href');
      await link.click();
      await waitFor(() => openedUrls().includes(href), `${href} handed to the system`, WAIT);
    }
    assert.match(await browser.getUrl(), /^tovi:\/\/localhost\/index\.html/);
    await waitShown(browser, '.app-main', 'the signed-in shell');
  });

  it('refuses the driver\'s own load of another origin too', async () => {
    await openFixture();
    const remote = `${remoteOrigin.origin}/remote.html`;
    const refused = countLines(`navigation refused: other to ${remote}`);
    await browser.setTimeout({ pageLoad: 3000 });
    await browser.url(remote).catch(() => {});
    await browser.setTimeout({ pageLoad: 300000 });
    await waitLine(`navigation refused: other to ${remote}`, refused, 'the load to be refused');
    await assertPageStays();
  });
});

// Drags `uris` from a window of another program onto the client's window, as an operator would with
// the mouse (press, a few moves, release); the moves are paced as a hand moves.
async function dragOntoWindow(uris) {
  const source = spawn('/usr/bin/python3', [join(here, 'tools/drag_source.py'), ...uris], { stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  source.stdout.on('data', (c) => (said += c));
  let gone = null;
  source.on('exit', (code) => (gone = code));
  try {
    await waitFor(() => {
      if (gone !== null) throw new Error(`drag source ended with ${gone}`);
      return said.includes('ready');
    }, 'the drag source to show', WAIT);
    const [id] = await waitFor(() => xdotool('search', '--onlyvisible', '--name', '^drag source$').then((ids) => (ids.length ? ids : null)), 'the drag source', WAIT);
    await xdotool('windowmove', '--sync', id, 900, 100);
    const path = [[1000, 160], [990, 165], [960, 180], [800, 220], [600, 260], [420, 300], [400, 300]];
    await xdotool('mousemove', '--sync', ...path[0].map(String));
    await xdotool('mousedown', '1');
    for (const [x, y] of path.slice(1)) {
      await xdotool('mousemove', '--sync', String(x), String(y));
      await sleep(80);
    }
    await xdotool('mouseup', '1');
    await waitFor(() => said.includes('ended'), 'the drag to end', WAIT);
  } finally {
    source.kill();
  }
}

// The descendants of `pid`, by walking /proc.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (_) {
      // gone meanwhile
    }
  }
  const out = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
    } catch (_) {
      return false;
    }
  });
}

// WebKitWebDriver ends its session, and with it the client, when the web process dies: this client
// runs without it.
const LOADED = 'page loaded: tovi://localhost/index.html';

describe('a client whose web process dies', () => {
  let client;
  let output = '';
  let exited = null;
  let loads = 0;

  before(async () => {
    await waitFor(() => !clientRunning(), 'the previous client to end', WAIT);
    loads = countLines(LOADED);
    client = spawn(toviBinary, [], { env: clientEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    client.stdout.on('data', (c) => (output += c));
    client.stderr.on('data', (c) => (output += c));
    client.on('exit', (code, signal) => (exited = { code, signal }));
  });

  after(async () => {
    if (exited === null) client.kill('SIGKILL');
    await waitFor(() => !clientRunning(), 'the client to end', WAIT);
  });

  async function killWebProcess() {
    const victims = await waitFor(() => {
      const found = webProcesses(client.pid);
      return found.length ? found : null;
    }, 'a web process of the client', WAIT);
    for (const p of victims) process.kill(p, 'SIGKILL');
  }

  it('loads the page again in a new web process, and gives up on the third death within a minute', async () => {
    await waitLine(LOADED, loads, 'the first page load');
    const deaths = countLines("the web view's process ended");
    await killWebProcess();
    await waitLine("the web view's process ended", deaths, 'the warn line of the death');
    await waitLine(LOADED, loads + 1, 'the page loaded again');
    assert.equal(exited, null, output);
    assert.ok(clientRunning());
    // A second launch still finds the client, whose window holds the page again.
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);

    await killWebProcess();
    await waitLine(LOADED, loads + 2, 'the page loaded a third time');
    await killWebProcess();
    await waitFor(() => exited !== null, 'the client to give up', WAIT);
    assert.equal(exited.code, 101, output);
    assert.match(output, /Failed to setup app: the web view's process keeps ending \(crashed\)/);
  });
});
