// The update as an operator meets it: a 0.1.6 client finds a newer signed release on the demo
// backend, offers it, downloads it under the progress toast, replaces its own program file and
// starts again as the new version; a tampered release that ends in the update-failed dialog
// with the installed program untouched and still running; and releases the client could never
// install, which are no offer and do not stand in the way of the sign-in.
//
// The client runs from a copy of its program in a folder of its own (the update replaces that
// file), with a remote-inspector address in its environment, which the restarted client inherits:
// WebDriver attaches to whichever client holds it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, copyFileSync, createReadStream, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { remote } from 'webdriverio';

import { fakeControl, waitFor } from './desktop.mjs';
import { LONG, clickText, signIn, waitShown } from './pageflow.mjs';
import { clientEnv, demoPort, freePort, root, startDriver, startFakeBackend, toviBinary } from './support.mjs';

const TITLE = '禾朔短信助手';
const NOTES = '修复若干问题';
// Downloading and installing a debug build of the client (a few hundred MB) takes its time on a
// loaded machine.
const INSTALL_WAIT = 180000;
// A fresh debug client on a loaded machine takes a while before its page shows.
const START_WAIT = 90000;

async function sha256(file) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return hash.digest('hex');
}

// Signs the test build's next version with the demo build's own key, as a maker releases.
function makeRelease(out) {
  const program = join(dirname(toviBinary), 'tovi-next');
  const secretKey = join(dirname(toviBinary), 'demo-update-key/tovi-demo.key');
  const made = spawnSync(
    process.execPath,
    [join(root, 'tools/release'), '--program', program, '--secret-key', secretKey,
      '--base-url', `https://127.0.0.1:${demoPort}/releases/tovi`, '--out', out, '--notes', NOTES],
    { encoding: 'utf8' },
  );
  assert.equal(made.status, 0, `tools/release failed: ${made.stderr}`);
  const release = JSON.parse(made.stdout);
  return { ...release, manifestJson: JSON.parse(readFileSync(release.manifest, 'utf8')) };
}

// The processes whose program file is `program` (a replaced file no longer counts).
function processesOf(program) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

function within(promise, ms, message) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// A client started from its own copy of the 0.1.6 program, and WebDriver attached to it.
class Client {
  static async launch(work, name) {
    const c = new Client();
    c.dir = join(work, name);
    mkdirSync(c.dir);
    c.program = join(c.dir, 'tovi');
    copyFileSync(toviBinary, c.program);
    chmodSync(c.program, 0o755);
    c.inspectorPort = await freePort();
    c.child = spawn(c.program, ['--automation'], {
      env: { ...clientEnv, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${c.inspectorPort}` },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    c.exited = new Promise((resolve) => c.child.on('exit', (code, signal) => resolve({ code, signal })));
    await c.attach();
    return c;
  }

  // Attaches a new WebDriver session to the client that holds the inspector address now.
  async attach() {
    this.driver?.child.kill();
    this.driver = await startDriver([`--target=127.0.0.1:${this.inspectorPort}`]);
    this.browser = await waitFor(async () => {
      try {
        return await remote({
          hostname: '127.0.0.1',
          port: this.driver.port,
          logLevel: 'silent',
          connectionRetryCount: 0,
          capabilities: { 'webkitgtk:browserOptions': {} },
        });
      } catch {
        return null; // the client is not up yet
      }
    }, 'a WebDriver session on the client', START_WAIT);
    await this.browser.waitUntil(async () => (await this.browser.getTitle()) === TITLE, {
      timeout: START_WAIT,
      timeoutMsg: 'the client did not show its page',
    });
  }

  async stop(pids = []) {
    await this.browser?.deleteSession().catch(() => {});
    this.driver?.child.kill();
    for (const pid of [this.child.pid, ...pids]) {
      if (alive(pid)) process.kill(pid, 'SIGTERM');
    }
    await waitFor(() => [this.child.pid, ...pids].every((pid) => !alive(pid)), 'the client to end', LONG);
  }
}

// The dialog titled `title`, once shown; its text.
async function dialogText(browser, title, timeout = LONG) {
  let text = null;
  await browser.waitUntil(
    async () => {
      for (const dialog of await browser.$$('.n-dialog')) {
        const shown = (await dialog.$('.n-dialog__title').getText().catch(() => '')).trim();
        if (shown === title && (await dialog.isDisplayed())) {
          text = (await dialog.$('.n-dialog__content').getText()).trim();
          return true;
        }
      }
      return false;
    },
    { timeout, timeoutMsg: `no dialog "${title}"` },
  );
  return text;
}

// The titles of the dialogs shown now.
async function shownDialogs(browser) {
  const titles = [];
  for (const dialog of await browser.$$('.n-dialog')) {
    if (await dialog.isDisplayed().catch(() => false)) titles.push((await dialog.$('.n-dialog__title').getText()).trim());
  }
  return titles;
}

async function toastShown(browser, text) {
  for (const toast of await browser.$$('.n-message')) {
    if ((await toast.getText().catch(() => '')).trim() === text) return true;
  }
  return false;
}

describe('update', () => {
  let backend;
  let work;
  let release;
  let originalHash;

  before(async () => {
    backend = await startFakeBackend();
    work = mkdtempSync(join(tmpdir(), 'tovi-e2e-update-'));
    release = makeRelease(join(work, 'release'));
    originalHash = await sha256(toviBinary);
  });

  after(() => {
    backend?.kill();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  async function publish(serving) {
    await fakeControl('POST', '/__fake/reset', {});
    const url = new URL(release.manifestJson.platforms['linux-x86_64'].url);
    await fakeControl('POST', '/__fake/updates/file', { path: url.pathname, file: release.file, ...serving });
    await fakeControl('POST', '/__fake/updates/manifest', { json: release.manifestJson });
  }

  it('offers the newer release, installs it with progress and restarts as the new version', async () => {
    const { size } = statSync(release.file);
    const holdAt = Math.floor(size / 2);
    await publish({ holdAt });
    const client = await Client.launch(work, 'installed');
    const { browser } = client;
    let restarted = [];
    try {
      // The page's start-up check finds the release and offers it.
      const offer = await dialogText(browser, '发现新版本', START_WAIT);
      assert.equal(offer, `发现新版本 ${release.version}\n\n更新说明：${NOTES}`);
      assert.equal(await sha256(client.program), originalHash);
      await clickText(browser, '.n-dialog .n-button', '立即更新');

      // The download stops halfway on the server: the toast shows that point.
      const percent = Math.min(100, Math.round((holdAt * 100) / size));
      await browser.waitUntil(() => toastShown(browser, `正在下载更新 ${percent}%`), {
        timeout: INSTALL_WAIT,
        timeoutMsg: `no progress toast at ${percent}%`,
      });
      assert.equal(await sha256(client.program), originalHash, 'nothing is installed before the download ends');
      await fakeControl('POST', '/__fake/updates/release', {});

      // The old client ends and the new program starts in its place.
      const ended = await within(client.exited, INSTALL_WAIT, 'the client did not restart');
      assert.deepEqual(ended, { code: 0, signal: null });
      restarted = await waitFor(() => {
        const pids = processesOf(client.program);
        return pids.length ? pids : null;
      }, 'the restarted client', START_WAIT);
      assert.equal(await sha256(client.program), await sha256(release.file));
      assert.deepEqual(readdirSync(client.dir), ['tovi']);

      // The restarted client is the new version.
      await client.attach();
      await signIn(client.browser);
      await clickText(client.browser, '.footer-link', '关于');
      const version = await waitShown(client.browser, '.mast-version span', 'the About panel');
      await client.browser.waitUntil(async () => (await version.getText()).trim() === `V ${release.version}`, {
        timeout: LONG,
        timeoutMsg: `the About panel did not show V ${release.version}`,
      });
    } finally {
      await client.stop(restarted);
    }
  });

  it('passes over releases it could never install: no offer, and the sign-in goes ahead', async () => {
    const platform = 'linux-x86_64';
    const entry = release.manifestJson.platforms[platform];
    const uninstallable = [
      // A signature that cannot even be read.
      { ...release.manifestJson, platforms: { [platform]: { ...entry, signature: 'not a signature' } } },
      // The real release offered under a higher number than its signature names.
      { ...release.manifestJson, version: '99.0.0' },
    ];
    await publish({});
    await fakeControl('POST', '/__fake/updates/manifest', { json: uninstallable[0] });
    const client = await Client.launch(work, 'uninstallable');
    const { browser } = client;
    try {
      for (const [i, manifest] of uninstallable.entries()) {
        if (i > 0) {
          await fakeControl('POST', '/__fake/updates/manifest', { json: manifest });
          await (await browser.$('.logout-btn')).click();
        }
        const asked = (await fakeControl('GET', '/__fake/updates')).requests.length;
        await signIn(browser);
        assert.deepEqual(await shownDialogs(browser), [], `manifest ${i}: no offer or other dialog`);
        const { requests } = await fakeControl('GET', '/__fake/updates');
        // The first sign-in may share the page's start-up check; a later one asks afresh.
        if (i > 0) assert.ok(requests.length > asked, `manifest ${i}: the sign-in asked for the manifest`);
        assert.ok(requests.every((r) => r.path === '/releases/tovi/latest.json'), 'no release file was fetched');
      }
      assert.equal(await sha256(client.program), originalHash);
    } finally {
      await client.stop();
    }
  });

  it('refuses a tampered release: the update-failed dialog, and the old program still in place and running', async () => {
    await publish({ tamperAt: 4096 });
    const client = await Client.launch(work, 'tampered');
    const { browser } = client;
    try {
      await dialogText(browser, '发现新版本', START_WAIT);
      await clickText(browser, '.n-dialog .n-button', '立即更新');
      const failure = await dialogText(browser, '更新失败', INSTALL_WAIT);
      assert.equal(failure, '更新下载或安装失败：the update signature does not match the downloaded file');
      assert.equal(await sha256(client.program), originalHash);
      assert.deepEqual(readdirSync(client.dir), ['tovi']);
      assert.equal(client.child.exitCode, null, 'the client still runs');
      assert.equal(await browser.getTitle(), TITLE);
      assert.deepEqual(processesOf(client.program), [client.child.pid]);
    } finally {
      await client.stop();
    }
  });
});
