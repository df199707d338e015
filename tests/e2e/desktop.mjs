// The desktop around the client in end-to-end runs: a notification server with dbus-monitor as the
// oracle for toasts, an XEmbed tray (trayer), a StatusNotifierItem host (tools/sni_host.py), a window
// manager (openbox), and X11 lookups and pointer/keyboard input through xdotool. Everything runs
// inside the suite's own Xvfb display and session bus.
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { clientEnv, toviBinary } from './support.mjs';

const run = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it gives a true value. On time-out the error names `what` and, when given,
// what `explain()` says about the scene at that moment.
export async function waitFor(check, what, ms = 30000, explain = null) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) {
      const scene = explain ? `; ${await explain().catch((e) => `(${e.message})`)}` : '';
      throw new Error(`timed out waiting for ${what}${scene}`);
    }
    await sleep(100);
  }
}

// The visible top-level windows of the display, by name, for failure messages.
export async function visibleWindowNames() {
  const names = [];
  for (const id of await xdotool('search', '--onlyvisible', '--name', '.')) {
    const [name] = await xdotool('getwindowname', id).catch(() => ['?']);
    names.push(`${id} "${name ?? ''}"`);
  }
  return names;
}

// Stays true for `ms`: for things that must not happen.
export async function holds(check, ms = 700) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (!(await check())) return false;
    await sleep(100);
  }
  return true;
}

export async function xdotool(...args) {
  for (let attempt = 1; ; attempt++) {
    try {
      const { stdout } = await run('xdotool', args);
      return stdout.split('\n').filter(Boolean);
    } catch (e) {
      // "search" finding nothing exits with 1 and prints nothing.
      if (e.code === 1 && !e.stderr) return [];
      // A search walks the window tree while windows come and go; a window gone under it is no
      // answer, so walk again.
      if (args[0] === 'search' && /BadWindow/.test(e.stderr) && attempt < 10) continue;
      throw e;
    }
  }
}

// The only visible window titled `title`, or null.
export async function visibleWindow(title) {
  const ids = await xdotool('search', '--onlyvisible', '--name', `^${title}$`);
  return ids[0] ?? null;
}

export async function visibleWindowsOf(pid) {
  return (await xdotool('search', '--onlyvisible', '--pid', String(pid))).length;
}

// A window manager's close request (the title bar's close button); the runs have no window manager.
export async function requestClose(windowId) {
  await run(join(dirname(toviBinary), 'tovi_e2e_close_window'), [windowId]);
}

// Whether a running client holds the single-instance address of this user.
// The single-instance address of a client started with `env`: per user, identifier and session
// (the display, an X screen number left out, and the data and runtime folders as GLib finds them).
export function singleInstanceAddress(env = clientEnv, identifier = 'cn.quorbent.tovi') {
  const display = (env.DISPLAY ?? '').replace(/(:[^.:]*)\.[^:]*$/, '$1');
  const home = env.HOME;
  const dataDir = env.XDG_DATA_HOME || join(home, '.local/share');
  const runtimeDir = env.XDG_RUNTIME_DIR || env.XDG_CACHE_HOME || join(home, '.cache');
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(`${display}\n${dataDir}\n${runtimeDir}`, 'utf8')) {
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `tovi-single-instance/${process.getuid()}/${hash.toString(16).padStart(16, '0')}/${identifier}`;
}

// Whether a client of this run holds its single-instance address; an operator's client on the same
// machine has another one.
export function clientRunning(env = clientEnv) {
  const table = readFileSync('/proc/net/unix', 'utf8');
  return table.split('\n').some((line) => line.endsWith(` @${singleInstanceAddress(env)}`));
}

function startDaemon(command, args, stdin = 'ignore') {
  const child = spawn(command, args, { stdio: [stdin, 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  child.output = () => output;
  return child;
}

async function nameHasOwner(name) {
  const { stdout } = await run('dbus-send', [
    '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', `string:${name}`,
  ]);
  return stdout.includes('boolean true');
}

// The notification server and the oracle that records every Notify call on the session bus.
export async function startNotifications() {
  const monitor = startDaemon('dbus-monitor', ["interface='org.freedesktop.Notifications',member='Notify'"]);
  await waitFor(() => monitor.output().includes('NameAcquired'), 'dbus-monitor');
  const server = startDaemon('dunst', []);
  await waitFor(() => nameHasOwner('org.freedesktop.Notifications'), 'the notification server');
  return {
    stop() {
      monitor.kill();
      server.kill();
    },
    // Every Notify call so far: application name, icon, title, body and hints (string values).
    calls() {
      return monitor
        .output()
        .split(/\n(?=method call )/)
        .filter((block) => block.startsWith('method call ') && block.includes('member=Notify'))
        .map(parseNotify);
    },
  };
}

function parseNotify(block) {
  const strings = [...block.matchAll(/^ {3}string "(.*)"$/gm)].map((m) => m[1]);
  const hints = {};
  for (const m of block.matchAll(/string "([^"]*)"\n\s*variant\s+string "(.*)"/g)) hints[m[1]] = m[2];
  return { appName: strings[0], icon: strings[1], title: strings[2], body: strings[3], hints };
}

// trayer on the bottom edge, out of the way of the client's window at the top left.
export async function startTray() {
  const tray = startDaemon('trayer', [
    '--edge', 'bottom', '--align', 'left', '--widthtype', 'request', '--heighttype', 'pixel',
    '--height', '32', '--SetDockType', 'false', '--SetPartialStrut', 'false', '--transparent', 'false',
  ]);
  await waitFor(async () => (await xdotool('search', '--classname', '^panel$')).length > 0, 'trayer');
  return tray;
}

// The tray icon's window: GtkStatusIcon names it after the icon's id.
export async function trayIconWindow(id = 'main-tray') {
  return waitFor(async () => (await xdotool('search', '--classname', `^${id}$`))[0], `tray icon ${id}`);
}

// A StatusNotifierItem watcher on the session bus that records the items registering with it and
// calls them as a host does; with `host: false` it reports no host until `registerHost()`.
export async function startStatusNotifierHost({ host = true } = {}) {
  const script = join(dirname(fileURLToPath(import.meta.url)), 'tools/sni_host.py');
  // Debian's interpreter: the GLib bindings (python3-gi) are installed for it.
  const child = startDaemon('/usr/bin/python3', [script, ...(host ? [] : ['--no-host'])], 'pipe');
  const events = [];
  const replies = new Map();
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.event) events.push(message);
      else replies.get(message.id)?.(message);
    }
  });
  const ready = () => events.some((e) => e.event === 'ready');
  await waitFor(ready, 'the StatusNotifierItem host', 10000, async () => child.output());
  let next = 0;
  function request(cmd, args = {}) {
    const id = ++next;
    return new Promise((resolve, reject) => {
      replies.set(id, (m) => {
        replies.delete(id);
        if (m.ok) resolve(m.result);
        else reject(new Error(`${cmd}: ${m.error}`));
      });
      child.stdin.write(`${JSON.stringify({ id, cmd, ...args })}\n`);
    });
  }
  return {
    kill: () => child.kill(),
    // The latest registration, once there is one.
    registered: () => waitFor(() => events.filter((e) => e.event === 'registered').at(-1), 'an item to register'),
    // Once an item asked whether a host is registered and got `answer`.
    asked: (answer) => {
      const heard = () => events.some((e) => e.event === 'asked' && e.host === answer);
      return waitFor(heard, `an item to ask for a host (${answer})`);
    },
    registerHost: () => request('host'),
    properties: () => request('properties'),
    layout: () => request('layout'),
    call: (method, ...args) => request('call', { method, args }),
    click: (label) => request('click', { label }),
  };
}

// openbox as the display's window manager: minimizing needs one.
export async function startWindowManager() {
  const wm = startDaemon('openbox', ['--sm-disable']);
  await waitFor(async () => {
    const [check] = await xprop('-root', '_NET_SUPPORTING_WM_CHECK').catch(() => []);
    const id = check?.match(/window id # (0x[0-9a-f]+)/)?.[1];
    if (!id) return false;
    const [name] = await xprop('-id', id, '_NET_WM_NAME').catch(() => []);
    return name?.includes('"Openbox"');
  }, 'openbox', 30000, async () => wm.output());
  return wm;
}

async function xprop(...args) {
  const { stdout } = await run('xprop', args);
  return stdout.split('\n').filter(Boolean);
}

// A window's WM_CLASS as [instance, class].
export async function windowClass(windowId) {
  const lines = await xprop('-id', windowId, 'WM_CLASS');
  return [...lines.join('\n').matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

// The startup notification id set on a window (_NET_STARTUP_ID), or null.
export async function windowStartupId(windowId) {
  const lines = await xprop('-id', windowId, '_NET_STARTUP_ID').catch(() => []);
  return lines.join('\n').match(/_NET_STARTUP_ID\([^)]*\) = "([^"]*)"/)?.[1] ?? null;
}

// The ICCCM state a window manager gives a window: "Normal", "Iconic", "Withdrawn" (also for a
// window without the property).
export async function windowState(windowId) {
  const lines = await xprop('-id', windowId, 'WM_STATE').catch(() => []);
  return lines.join('\n').match(/window state: (\w+)/)?.[1] ?? 'Withdrawn';
}

export function requireTools() {
  for (const tool of ['xdotool', 'trayer', 'dunst', 'dbus-monitor', 'openbox', 'xprop']) {
    const found = (process.env.PATH ?? '').split(':').some((d) => existsSync(join(d, tool)));
    if (!found) throw new Error(`${tool} is missing; run scripts/install-deps`);
  }
}

// The fake backend's control API (HTTPS with the demo backend's own CA).
export async function fakeControl(method, path, body) {
  const { request } = await import('node:https');
  const { demoStateDir, demoPort: port } = await import('./support.mjs');
  const ca = readFileSync(join(demoStateDir, 'ca.pem'));
  const payload = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port, path, method, ca, servername: 'localhost', headers: { 'content-type': 'application/json' } },
      (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${path}: ${res.statusCode} ${text}`))));
      },
    );
    req.on('error', reject);
    req.end(payload);
  });
}
