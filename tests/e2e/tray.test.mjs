// The client in the notification area: closing the window hides it with a toast, the tray icon
// and a second launch bring it back, and the tray menu's "退出" ends the client with exit code 0.
// The icon is shown by an XEmbed tray or by a StatusNotifierItem host; where neither shows it, a
// close only minimizes the window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  clientRunning,
  fakeControl,
  holds,
  requestClose,
  requireTools,
  startNotifications,
  startStatusNotifierHost,
  startTray,
  startWindowManager,
  trayIconWindow,
  visibleWindow,
  visibleWindowNames,
  visibleWindowsOf,
  waitFor,
  windowClass,
  windowState,
  xdotool,
} from './desktop.mjs';
import { call, clientEnv, launchAgain, startDriver, startFakeBackend, startSession, toviBinary } from './support.mjs';

const TITLE = '禾朔短信助手';
// The client's icon, kept in the user's icon folder.
const APP_ICON = join(clientEnv.XDG_DATA_HOME, 'icons/hicolor/32x32/apps/cn.quorbent.tovi.png');
const CLOSE_TO_TRAY = '程序已最小化到托盘，仍在后台运行。如需完全退出，请右键点击托盘图标并选择「退出」。';

// What the desktop shows, for the message of a wait that failed: the visible windows and every
// notification raised so far.
function sceneOf(notifications) {
  return async () => {
    const windows = await visibleWindowNames();
    const toasts = notifications ? notifications.calls().map((c) => `${c.title}: ${c.body}`) : [];
    return `visible windows: ${JSON.stringify(windows)}; notifications: ${JSON.stringify(toasts)}`;
  };
}

const shown = async () => (await visibleWindow(TITLE)) !== null;
const hidden = async () => (await visibleWindow(TITLE)) === null;

// A close request to the shown window, and the wait until it has hidden.
async function closeToTray(waitScene) {
  await requestClose(await visibleWindow(TITLE));
  await waitScene(hidden, 'the window to hide');
}

function startClient(env = clientEnv) {
  const child = spawn(toviBinary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  child.output = () => output;
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

describe('tovi in the notification area', () => {
  let notifications;
  let tray;
  let client;
  let icon;
  const waitScene = (check, what) => waitFor(check, what, 30000, sceneOf(notifications));

  before(async () => {
    requireTools();
    // The suite before this one may still be ending its client.
    await waitScene(() => !clientRunning(), 'the previous client to end');
    notifications = await startNotifications();
    tray = await startTray();
    client = startClient();
    await waitScene(() => visibleWindow(TITLE), 'the window "main"');
    icon = await trayIconWindow();
  });

  after(async () => {
    if (client && client.exitCode === null) client.kill();
    tray?.kill();
    notifications?.stop();
  });

  const closeWindow = () => closeToTray(waitScene);

  async function pointer(button, action) {
    await xdotool('mousemove', '--window', icon, '12', '12');
    await xdotool(action, String(button));
  }

  it('names its window after the identifier, as the desktop entry does (StartupWMClass)', async () => {
    const entry = readFileSync(join(clientEnv.XDG_DATA_HOME, 'applications/cn.quorbent.tovi.desktop'), 'utf8');
    assert.match(entry, /^StartupWMClass=cn\.quorbent\.tovi$/m);
    assert.deepEqual(await windowClass(await visibleWindow(TITLE)), ['cn.quorbent.tovi', 'cn.quorbent.tovi']);
  });

  it('hides the window on a close request and raises the close-to-tray toast every time', async () => {
    const before = notifications.calls().length;
    await closeWindow();
    assert.equal(client.exitCode, null, 'the client must keep running');
    await waitScene(() => notifications.calls().length === before + 1, 'the first toast');

    await pointer(1, 'click');
    await waitScene(shown, 'the window to come back');
    await closeWindow();
    await waitScene(() => notifications.calls().length === before + 2, 'the second toast');

    const toast = {
      appName: 'cn.quorbent.tovi',
      icon: APP_ICON,
      title: TITLE,
      body: CLOSE_TO_TRAY,
      hints: { 'desktop-entry': 'cn.quorbent.tovi' },
    };
    assert.deepEqual(notifications.calls().slice(before), [toast, toast]);
    // The icon is the client's own, the one its desktop entry names: a 32 by 32 PNG file.
    const entry = readFileSync(join(clientEnv.XDG_DATA_HOME, 'applications/cn.quorbent.tovi.desktop'), 'utf8');
    assert.match(entry, new RegExp(`^Icon=${APP_ICON.replace(/[.]/g, '\\.')}$`, 'm'));
    const png = readFileSync(APP_ICON);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [32, 32]);
  });

  it('brings the window back when the left button is released over the icon, not when pressed', async () => {
    if (await shown()) await closeWindow();
    await pointer(1, 'mousedown');
    assert.ok(await holds(hidden), 'a press alone must not restore the window');
    await pointer(1, 'mouseup');
    await waitScene(shown, 'the window after the release');
  });

  it('opens the menu on the right button release only, and "显示" brings the window back', async () => {
    await closeWindow();
    const windowsBefore = await visibleWindowsOf(client.pid);
    await pointer(3, 'mousedown');
    assert.ok(await holds(async () => (await visibleWindowsOf(client.pid)) === windowsBefore), 'no menu on the press');
    await pointer(3, 'mouseup');
    await waitScene(async () => (await visibleWindowsOf(client.pid)) > windowsBefore, 'the tray menu');
    assert.ok(await hidden(), 'the right button does not restore the window');
    // The menu has the keyboard: the first item is "显示".
    await xdotool('key', 'Down', 'Return');
    await waitScene(shown, 'the window after "显示"');
  });

  it('brings the window back on a second launch, which ends with exit code 0', async () => {
    await closeWindow();
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);
    await waitScene(shown, 'the window after the second launch');
    assert.equal(client.exitCode, null);
  });

  it('starts a launch anyway when the running client is stopped, and the stopped one shows its window once resumed', async () => {
    await closeWindow();
    process.kill(client.pid, 'SIGSTOP');
    let later;
    try {
      later = startClient();
      await waitScene(() => later.output().includes('starting anyway'), 'the later launch to give up on the stopped client');
      assert.match(later.output(), /^single instance: the running instance did not take the handover within 3000 ms; starting anyway$/m);
      assert.equal(later.exitCode, null, later.output());
    } finally {
      later?.kill();
      await later?.exited;
      process.kill(client.pid, 'SIGCONT');
    }
    // The handover waited in the stopped client's queue.
    await waitScene(shown, 'the window of the resumed client');
  });

  it('ends with exit code 0 and no toast on "退出", with the window hidden', async () => {
    await closeWindow();
    const toasts = notifications.calls().length;
    await pointer(3, 'click');
    await waitScene(async () => (await visibleWindowsOf(client.pid)) > 1, 'the tray menu');
    await xdotool('key', 'Down', 'Down', 'Return');
    const { code, signal } = await client.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, client.output());
    assert.equal(notifications.calls().length, toasts);
  });

  it('starts with its tray icon when the user data folder cannot be made, saying why on standard error', async () => {
    await waitScene(() => !clientRunning(), 'the previous client to end');
    const blocked = join(clientEnv.HOME, 'not-a-folder');
    mkdirSync(clientEnv.HOME, { recursive: true });
    writeFileSync(blocked, 'a file where the data folder should be');
    const broken = startClient({ ...clientEnv, XDG_DATA_HOME: blocked });
    try {
      icon = await trayIconWindow();
      await waitScene(() => broken.output().includes('failed to initialize logging: '), 'the logging line');
      assert.match(broken.output(), /^failed to create user data directory: Not a directory \(os error 20\)$/m);
      assert.match(broken.output(), /^failed to initialize logging: .+$/m);
      assert.equal(broken.exitCode, null);
    } finally {
      broken.kill();
      await broken.exited;
    }
  });
});

describe('tovi shown by a StatusNotifierItem host', () => {
  let notifications;
  let tray;
  let host;
  let client;
  const waitScene = (check, what) => waitFor(check, what, 30000, sceneOf(notifications));
  const closeWindow = () => closeToTray(waitScene);

  before(async () => {
    requireTools();
    await waitScene(() => !clientRunning(), 'the previous client to end');
    notifications = await startNotifications();
    // An XEmbed tray as well: the host is preferred.
    tray = await startTray();
    host = await startStatusNotifierHost();
    client = startClient();
    await waitScene(() => visibleWindow(TITLE), 'the window "main"');
    await hostShowsTheIcon();
  });

  after(async () => {
    if (client && client.exitCode === null) client.kill();
    host?.kill();
    tray?.kill();
    notifications?.stop();
  });

  async function hostShowsTheIcon() {
    await host.registered();
    await host.asked(true);
    // A call after that answer: the client has heard it once this one is answered.
    await host.layout();
  }

  const xembedIcons = async () => (await xdotool('search', '--classname', '^main-tray$')).length;

  it('registers its icon with the id, the product name, the window icon and the menu "显示", "退出"', async () => {
    const registration = await host.registered();
    assert.equal(registration.service, `org.kde.StatusNotifierItem-${client.pid}-1`);
    assert.equal(registration.path, '/StatusNotifierItem');
    const p = await host.properties();
    assert.deepEqual(
      { Id: p.Id, Title: p.Title, Category: p.Category, Status: p.Status, ItemIsMenu: p.ItemIsMenu, Menu: p.Menu },
      { Id: 'cn.quorbent.tovi', Title: TITLE, Category: 'ApplicationStatus', Status: 'Active', ItemIsMenu: false, Menu: '/MenuBar' },
    );
    assert.deepEqual(p.ToolTip, { icon: '', pixmaps: 0, title: TITLE, text: '' });
    assert.equal(p.IconPixmap.length, 1);
    const [{ width, height, argb }] = p.IconPixmap;
    const pixels = Buffer.from(argb, 'base64');
    assert.deepEqual([width, height, pixels.length], [32, 32, 32 * 32 * 4]);
    const alphas = new Set([...Array(32 * 32).keys()].map((i) => pixels[i * 4]));
    assert.ok(alphas.has(255) && alphas.size > 1, `alpha leads each pixel: ${[...alphas].slice(0, 8)}`);

    const layout = await host.layout();
    assert.equal(layout.root['children-display'], 'submenu');
    assert.deepEqual(
      layout.entries.map((e) => [e.label, e.enabled, e.visible, e.children]),
      [['显示', true, true, 0], ['退出', true, true, 0]],
    );
    assert.equal(await xembedIcons(), 0, 'no second icon in the XEmbed tray');
  });

  it('hides the window with the close-to-tray toast, and the host\'s activation brings it back', async () => {
    const before = notifications.calls().length;
    await closeWindow();
    await waitScene(() => notifications.calls().length === before + 1, 'the close-to-tray toast');
    assert.equal(notifications.calls()[before].body, CLOSE_TO_TRAY);
    await host.call('Activate', 20, 780);
    await waitScene(shown, 'the window after the activation');
  });

  it('brings the window back on "显示", not on a secondary activation or the context menu request', async () => {
    await closeWindow();
    await host.call('SecondaryActivate', 20, 780);
    await host.call('ContextMenu', 20, 780);
    // The host drew no menu: the client opens its own at the pointer.
    await waitScene(async () => (await visibleWindowsOf(client.pid)) > 0, 'the client\'s own menu');
    await xdotool('key', 'Escape');
    await waitScene(async () => (await visibleWindowsOf(client.pid)) === 0, 'the menu to close');
    assert.ok(await hidden(), 'only the activation and "显示" restore the window');
    await host.click('显示');
    await waitScene(shown, 'the window after "显示"');
  });

  it('gives the icon to the XEmbed tray when the host goes, and takes it back when a host comes again', async () => {
    host.kill();
    await trayIconWindow();
    host = await startStatusNotifierHost();
    await hostShowsTheIcon();
    await waitScene(async () => (await xembedIcons()) === 0, 'the icon to leave the XEmbed tray');
  });

  it('ends with exit code 0 and no toast on "退出", with the window hidden', async () => {
    await closeWindow();
    const toasts = notifications.calls().length;
    await host.click('退出');
    const { code, signal } = await client.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, client.output());
    assert.equal(notifications.calls().length, toasts);
  });
});

describe('tovi with nothing to show its tray icon', () => {
  let notifications;
  let windowManager;
  let host;
  let client;
  let window;
  const waitScene = (check, what) => waitFor(check, what, 30000, sceneOf(notifications));
  const inState = (state) => async () => (await windowState(window)) === state;

  before(async () => {
    requireTools();
    await waitScene(() => !clientRunning(), 'the previous client to end');
    notifications = await startNotifications();
    windowManager = await startWindowManager();
    client = startClient();
    window = await waitScene(() => visibleWindow(TITLE), 'the window "main"');
    await waitScene(inState('Normal'), 'the window manager to manage the window');
  });

  after(async () => {
    if (client && client.exitCode === null) client.kill();
    host?.kill();
    windowManager?.kill();
    notifications?.stop();
  });

  // A close request leaves the window minimized, without a toast; a second launch restores it.
  async function closeMinimizesQuietly() {
    const toasts = notifications.calls().length;
    await requestClose(window);
    await waitScene(inState('Iconic'), 'the window to be minimized');
    assert.ok(await holds(() => notifications.calls().length === toasts), 'no close-to-tray toast');
    assert.equal(client.exitCode, null, 'the client must keep running');
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);
    await waitScene(async () => (await inState('Normal')()) && (await visibleWindow(TITLE)) === window, 'the window back');
  }

  it('minimizes the window on a close request, without a toast, and a second launch restores it', async () => {
    await closeMinimizesQuietly();
    await closeMinimizesQuietly();
  });

  it('hides the window with the toast once a StatusNotifierItem host comes, not while only a watcher is there', async () => {
    host = await startStatusNotifierHost({ host: false });
    await host.registered();
    await host.asked(false);
    await closeMinimizesQuietly();

    await host.registerHost();
    await host.layout();
    const toasts = notifications.calls().length;
    await closeToTray(waitScene);
    await waitScene(() => notifications.calls().length === toasts + 1, 'the close-to-tray toast');
    await host.call('Activate', 20, 780);
    await waitScene(shown, 'the window after the activation');
  });
});

describe('tovi announcing a new message', () => {
  let backend;
  let notifications;
  let driver;
  let browser;
  const waitScene = (check, what) => waitFor(check, what, 30000, sceneOf(notifications));

  before(async () => {
    requireTools();
    await waitScene(() => !clientRunning(), 'the previous client to end');
    backend = await startFakeBackend();
    notifications = await startNotifications();
    driver = await startDriver();
    browser = await startSession(driver.port);
  });

  after(async () => {
    if (browser) await browser.deleteSession().catch(() => {});
    driver?.child.kill();
    notifications?.stop();
    backend?.kill();
  });

  it('raises the toast "收到新消息" for a pushed REC_SMS while signed in', async (t) => {
    if (!backend) return t.skip('no fake backend in this tree');
    await browser.url('tovi://localhost/__e2e/bridge.html');
    await browser.waitUntil(async () => (await browser.$('#status').getText()) === 'ready', { timeout: 10000 });
    const signedIn = await call(browser, 'sms_login', { username: 'admin', password: 'admin123' });
    assert.equal(signedIn.value?.code, 0, JSON.stringify(signedIn));
    await waitScene(async () => (await fakeControl('GET', '/__fake/ws')).open > 0, 'the push connection');

    const before = notifications.calls().length;
    const pushed = await fakeControl('POST', '/__fake/sms', { tel: '13800000000', content: '验证码 123456' });
    assert.equal(pushed.sent, 1);
    await waitScene(() => notifications.calls().length > before, 'the new-message toast');
    assert.deepEqual(notifications.calls().slice(before), [
      { appName: 'cn.quorbent.tovi', icon: APP_ICON, title: TITLE, body: '收到新消息', hints: { 'desktop-entry': 'cn.quorbent.tovi' } },
    ]);
  });
});

describe('tovi when its session bus goes away', () => {
  let tray;
  let bus;
  let client;
  const waitScene = (check, what) => waitFor(check, what, 30000, sceneOf(null));

  before(async () => {
    requireTools();
    await waitScene(() => !clientRunning(), 'the previous client to end');
    tray = await startTray();
    // A bus of this client's own, so that ending it leaves the suite's bus alone.
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] });
    bus.exited = new Promise((resolve) => bus.on('exit', resolve));
    const address = await new Promise((resolve, reject) => {
      let out = '';
      bus.stdout.on('data', (c) => {
        out += c;
        if (out.includes('\n')) resolve(out.trim());
      });
      bus.on('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
    });
    client = startClient({ ...clientEnv, DBUS_SESSION_BUS_ADDRESS: address });
    await waitScene(() => visibleWindow(TITLE), 'the window "main"');
    await trayIconWindow();
  });

  after(async () => {
    if (client && client.exitCode === null) client.kill();
    if (bus && bus.exitCode === null) bus.kill();
    tray?.kill();
  });

  it('keeps running: its window still hides to the tray and comes back on a second launch', async () => {
    bus.kill();
    await bus.exited;
    await closeToTray(waitScene);
    assert.equal(client.exitCode, null, client.output());
    const second = await launchAgain();
    assert.equal(second.code, 0, second.output);
    await waitScene(shown, 'the window after the second launch');
    assert.equal(client.exitCode, null, client.output());
  });
});
