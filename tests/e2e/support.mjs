// Starts what an end-to-end run needs: the fake backend on the demo port (when the project has
// one), a loopback server for pages of another origin, WebKitWebDriver, and a WebDriver session
// on the real tovi binary.
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '../..');
export const toviBinary = process.env.TOVI_BIN ?? join(root, 'build/dev/tovi');
// The demo backend's state (its CA among it) sits in the build folder of the client under test,
// which was built to trust that CA.
export const demoStateDir = join(dirname(toviBinary), 'demo-backend');

// The demo backend's port, as the client under test was built to reach it (its build's generated
// header), so that a run never needs to be told and never meets another build's demo backend.
export const demoPort = (() => {
  const header = join(dirname(toviBinary), 'generated/tovi/api_config.hpp');
  const found = existsSync(header) && /api_host = "127\.0\.0\.1:(\d+)"/.exec(readFileSync(header, 'utf8'));
  return found ? Number(found[1]) : Number(process.env.TOVI_DEMO_PORT ?? '18443');
})();

// The client and everything it starts keep their data in a fresh home.
const home = mkdtempSync(join(tmpdir(), 'tovi-e2e-'));
export const clientEnv = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'),
  ASAN_OPTIONS: 'detect_leaks=0',
  // See ubsan.supp: a false report from inside the web engine would end the dev build.
  UBSAN_OPTIONS: [process.env.UBSAN_OPTIONS, `suppressions=${join(here, 'ubsan.supp')}`].filter(Boolean).join(':'),
};

// Everything the client has logged so far in this home, its log files in order of their names.
export function clientLogText() {
  const dir = join(clientEnv.XDG_DATA_HOME, 'cn.quorbent.tovi', 'logs');
  if (!existsSync(dir)) return '';
  return readdirSync(dir)
    .filter((name) => name.endsWith('.log'))
    .sort()
    .map((name) => readFileSync(join(dir, name), 'utf8'))
    .join('');
}

// The system's default handler for http(s), mailto and tel links in this home: a script that
// records the address it was asked to open.
const openedFile = join(home, 'opened-urls');
{
  const apps = join(clientEnv.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(clientEnv.XDG_CONFIG_HOME, { recursive: true });
  const script = join(home, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, 'tovi-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  const types = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=tovi-e2e-browser.desktop`);
  writeFileSync(join(clientEnv.XDG_CONFIG_HOME, 'mimeapps.list'), `[Default Applications]\n${types.join('\n')}\n`);
}

export function openedUrls() {
  return existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : [];
}

// The first address the system handler was asked to open.
export async function waitForOpenedUrl(ms = 30000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (existsSync(openedFile)) {
      const lines = readFileSync(openedFile, 'utf8').split('\n').filter(Boolean);
      if (lines.length) return lines[0];
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('no address was handed to the system handler');
}

function waitForLine(child, match, what, ms = 30000) {
  return new Promise((resolveLine, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${buffer}`)), ms);
    const onData = (chunk) => {
      buffer += chunk.toString();
      const line = buffer.split('\n').find((l) => match(l));
      if (line !== undefined) {
        clearTimeout(timer);
        resolveLine(line);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', (code) => reject(new Error(`${what} exited with ${code}: ${buffer}`)));
  });
}

export async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// The fake backend on the port the build was configured for (the demo backend).
export async function startFakeBackend() {
  const script = join(root, 'tests/fake_backend/server.mjs');
  if (!existsSync(script)) return null;
  const stateDir = demoStateDir;
  const child = spawn(process.execPath, [script, '--port', String(demoPort), '--state-dir', stateDir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  await waitForLine(child, (l) => l.startsWith('{') && l.includes('"port"'), 'fake backend');
  return child;
}

// Pages of another origin: http://127.0.0.1:<port>/<name>.html from fixtures/remote.
export async function startRemoteOrigin() {
  const server = createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\//, '');
    const file = join(here, 'fixtures/remote', name);
    if (!/^[a-z]+\.html$/.test(name) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// `args`: more of the driver's options (--target=ADDR:PORT attaches to a client already running).
export async function startDriver(args = []) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', ...args], {
    env: clientEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // The driver prints nothing when ready: poll its status endpoint.
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) break;
    } catch (_) {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
  return { child, port };
}

export async function startSession(driverPort) {
  return remote({
    hostname: '127.0.0.1',
    port: driverPort,
    logLevel: 'error',
    connectionRetryCount: 0,
    capabilities: {
      'webkitgtk:browserOptions': { binary: toviBinary, args: ['--automation'] },
    },
  });
}

// Runs a second launch of the client (with `extraEnv` added to its environment) and resolves with
// its exit code.
export function launchAgain(ms = 30000, extraEnv = {}) {
  return new Promise((resolveExit, reject) => {
    const child = spawn(toviBinary, [], { env: { ...clientEnv, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    child.stderr.on('data', (c) => (output += c));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`second launch did not end: ${output}`));
    }, ms);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolveExit({ code, signal, output });
    });
  });
}

// Calls a command from the page through the page's own bridge client. The result crosses as JSON
// text: an object with an "error" key would read as a WebDriver error to the client library.
export async function call(browser, cmd, args = {}) {
  const text = await browser.executeAsync(
    (c, a, done) => {
      window.__e2e.call(c, a).then((r) => done(JSON.stringify(r)));
    },
    cmd,
    args,
  );
  return JSON.parse(text);
}
