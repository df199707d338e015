// Memory of the whole process tree (resident and proportional) of the client signed in with 100
// rows shown, against a bare WebKitGTK window showing the same page in the same state (its calls
// answered by bench/bare_signed_in.js); then the client's growth over a soak of pushed texts and
// list queries. Prints the figures against the goals; asserts nothing.
//
//   node bench/memory_soak.mjs [runs=3] [pushes=2000] [queries=500]
//
// Needs the `profile` build (cmake --preset profile && cmake --build --preset profile), or TOVI_BIN.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { clientUnder, percentile, root, sleep, treeMemory, underVirtualDisplay, useProfileClient } from './running_client.mjs';

underVirtualDisplay(import.meta.url);
const bin = useProfileClient();

const runs = Number(process.argv[2] ?? 3);
const pushes = Number(process.argv[3] ?? 2000);
const queries = Number(process.argv[4] ?? 500);
// Memory is read after the page has been idle this long (timers, collections, caches settled).
const SETTLE_MS = 15000;

const { startDriver, startFakeBackend, startSession, clientEnv } = await import('../tests/e2e/support.mjs');
const { fakeControl, waitFor } = await import('../tests/e2e/desktop.mjs');
const { setPageSize, signIn, waitRows, waitBackendQuiet } = await import('../tests/e2e/pageflow.mjs');

const mib = (v) => `${v.toFixed(1)} MiB`;

function buildBare() {
  const dir = mkdtempSync(join(tmpdir(), 'tovi-bench-'));
  const exe = join(dir, 'bare_webview');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' })
    .trim()
    .split(/\s+/);
  execFileSync('cc', ['-O2', '-o', exe, join(root, 'bench/bare_webview.c'), ...flags]);
  return exe;
}

// The bare window on the client's own built page, signed in with 100 rows.
async function bareMemory(exe) {
  const page = join(dirname(bin), 'page-dist', 'index.html');
  if (!existsSync(page)) throw new Error(`${page} is missing`);
  const home = mkdtempSync(join(tmpdir(), 'tovi-bench-home-'));
  const child = spawn(exe, [`file://${page}`, join(root, 'bench/bare_signed_in.js')], {
    // The renderer the client itself picks on this machine kind (src/app/run.cpp).
    env: {
      ...clientEnv,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      WEBKIT_DISABLE_DMABUF_RENDERER: process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? '1',
    },
    stdio: 'ignore',
  });
  try {
    await sleep(SETTLE_MS);
    return treeMemory(child.pid);
  } finally {
    child.kill();
    rmSync(home, { recursive: true, force: true });
  }
}

// The client signed in, 100 rows shown; with `soak`, also its memory after the soak.
async function clientMemory(soak) {
  const backend = await startFakeBackend();
  const driver = await startDriver();
  const browser = await startSession(driver.port);
  try {
    const pid = clientUnder(driver.child.pid);
    await signIn(browser);
    await waitRows(browser, 10);
    await waitBackendQuiet();
    await setPageSize(browser, 100);
    await waitRows(browser, 100);
    await waitFor(async () => (await fakeControl('GET', '/__fake/ws')).open > 0, 'the push connection');
    await sleep(SETTLE_MS);
    const before = treeMemory(pid);
    if (!soak) return { before };

    // Pushes in bursts between list queries; one query per 250 ms stays under the client's five
    // requests a second, the unread poll and the push service's probes included.
    const perQuery = Math.ceil(pushes / queries);
    let pushed = 0;
    for (let q = 0; q < queries; q++) {
      for (let i = 0; i < perQuery && pushed < pushes; i++, pushed++) {
        await fakeControl('POST', '/__fake/sms', { content: `您的验证码为：${200000 + pushed}` });
      }
      const started = Date.now();
      await (await browser.$('.sms-list .search-btn')).click();
      await waitRows(browser, 100);
      await sleep(Math.max(0, 250 - (Date.now() - started)));
      if ((q + 1) % 100 === 0) {
        const now = treeMemory(pid);
        console.log(`# soak: ${q + 1} queries, ${pushed} pushes: PSS ${mib(now.pss)}, RSS ${mib(now.rss)} (${now.perProcess})`);
      }
    }
    await sleep(SETTLE_MS);
    return { before, after: treeMemory(pid) };
  } finally {
    await browser.deleteSession().catch(() => {});
    driver.child.kill();
    backend?.kill();
    await waitFor(() => !existsSync(`/proc/${driver.child.pid}`), 'the driver to end').catch(() => {});
  }
}

// Pushed texts raise notifications as they would on a desktop.
const dunst = spawn('dunst', [], { stdio: 'ignore' });
const exe = buildBare();
const bare = [];
const client = [];
let soaked = null;
for (let r = 0; r < runs; r++) {
  bare.push(await bareMemory(exe));
  const last = r === runs - 1;
  const measured = await clientMemory(last);
  client.push(measured.before);
  if (last) soaked = measured;
}
rmSync(dirname(exe), { recursive: true, force: true });
dunst.kill();

const med = (list, key) => percentile(list.map((m) => m[key]), 50);
console.log(`runs: ${runs}; memory of the whole process tree, ${SETTLE_MS / 1000} s after the last change`);
console.log(`${''.padEnd(26)}${'RSS'.padStart(14)}${'PSS'.padStart(14)}`);
console.log(`${'bare window, 100 rows'.padEnd(26)}${mib(med(bare, 'rss')).padStart(14)}${mib(med(bare, 'pss')).padStart(14)}`);
console.log(`${'client, 100 rows'.padEnd(26)}${mib(med(client, 'rss')).padStart(14)}${mib(med(client, 'pss')).padStart(14)}`);
console.log(
  `${'ratio'.padEnd(26)}${(med(client, 'rss') / med(bare, 'rss')).toFixed(2).padStart(14)}` +
    `${(med(client, 'pss') / med(bare, 'pss')).toFixed(2).padStart(14)}   goal <= 0.85`,
);
console.log(`per process, PSS/RSS MiB (last run): bare ${bare.at(-1).perProcess}; client ${client.at(-1).perProcess}`);
const growth = (key) => ((soaked.after[key] / soaked.before[key] - 1) * 100).toFixed(1);
console.log(`soak: ${pushes} pushes, ${queries} list queries of 100 rows`);
console.log(`${'client before'.padEnd(26)}${mib(soaked.before.rss).padStart(14)}${mib(soaked.before.pss).padStart(14)}`);
console.log(`${'client after'.padEnd(26)}${mib(soaked.after.rss).padStart(14)}${mib(soaked.after.pss).padStart(14)}`);
console.log(`per process, PSS/RSS MiB: before ${soaked.before.perProcess}; after ${soaked.after.perProcess}`);
console.log(`${'growth'.padEnd(26)}${`${growth('rss')} %`.padStart(14)}${`${growth('pss')} %`.padStart(14)}   goal < 5 %`);
