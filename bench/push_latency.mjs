// From a pushed text to what the operator sees: the fake backend pushes REC_SMS texts to the signed-in
// client, one at a time, and for each one the benchmark takes the time until the SMS list's badge
// shows the new count (the page's mark "sms-badge", read through WebDriver); for the first text
// after a quiet spell, also until the desktop notification is raised (the Notify call on the
// session bus, timed by dbus-monitor). Texts that follow within the client's toast interval are
// merged into one later toast by design, so they are left out of that figure. Prints
// p50/p90/p99/max; asserts nothing.
//
//   node bench/push_latency.mjs [pushes=200] [pace-ms=300] [burst=10]
//
// Every `burst` pushes, the next one waits out the toast interval first. Needs the `profile` build
// (cmake --preset profile && cmake --build --preset profile), or TOVI_BIN.
import { spawn } from 'node:child_process';

import { percentile, sleep, underVirtualDisplay, useProfileClient } from './running_client.mjs';

underVirtualDisplay(import.meta.url);
useProfileClient();

const pushes = Number(process.argv[2] ?? 200);
const paceMs = Number(process.argv[3] ?? 300);
const burst = Number(process.argv[4] ?? 10);
// A burst's merged toast comes one toast interval (3 s, src/ws/ws_loop.hpp) after its first and
// starts an interval of its own: a push after two intervals and a margin gets a toast at once.
const TOAST_QUIET_MS = 7000;

const { startDriver, startFakeBackend, startSession } = await import('../tests/e2e/support.mjs');
const { fakeControl, waitFor } = await import('../tests/e2e/desktop.mjs');
const { signIn, waitRows } = await import('../tests/e2e/pageflow.mjs');

// Notify calls with their bus timestamps (ms since the epoch); dunst answers them.
const monitor = spawn('dbus-monitor', ['--profile', "interface='org.freedesktop.Notifications',member='Notify'"], {
  stdio: ['ignore', 'pipe', 'ignore'],
});
const notifies = [];
let pending = '';
monitor.stdout.on('data', (chunk) => {
  pending += chunk;
  const lines = pending.split('\n');
  pending = lines.pop();
  for (const line of lines) {
    const fields = line.split('\t');
    if (fields[0] === 'mc' && fields[7] === 'Notify') notifies.push(Number(fields[1]) * 1000);
  }
});
const dunst = spawn('dunst', [], { stdio: 'ignore' });

const backend = await startFakeBackend();
const driver = await startDriver();
const browser = await startSession(driver.port);

function report(name, values) {
  const f = (v) => v.toFixed(1).padStart(8);
  console.log(
    `${name.padEnd(14)}${String(values.length).padStart(6)}${f(percentile(values, 50))}${f(percentile(values, 90))}` +
      `${f(percentile(values, 99))}${f(Math.max(...values))}`,
  );
}

try {
  await signIn(browser);
  await waitRows(browser, 10);
  await waitFor(async () => (await fakeControl('GET', '/__fake/ws')).open > 0, 'the push connection');

  // The page's clock against ours: performance.timeOrigin + now() in the page, Date.now() here.
  let offset = 0;
  let best = Infinity;
  for (let i = 0; i < 20; i++) {
    const before = Date.now();
    const pageNow = await browser.execute(() => performance.timeOrigin + performance.now());
    const after = Date.now();
    if (after - before < best) {
      best = after - before;
      offset = pageNow - (before + after) / 2;
    }
  }

  const badge = [];
  const notified = [];
  let missedNotify = 0;
  for (let i = 1; i <= pushes; i++) {
    const leads = (i - 1) % burst === 0;
    if (leads && i > 1) await sleep(TOAST_QUIET_MS);
    const seenNotifies = notifies.length;
    const { sentAt, sent } = await fakeControl('POST', '/__fake/sms', { content: `您的验证码为：${100000 + i}` });
    if (sent !== 1) throw new Error(`push ${i} reached ${sent} sockets`);
    const mark = await waitFor(
      () =>
        browser.execute(() => {
          const [entry] = performance.getEntriesByName('sms-badge', 'mark');
          return entry ? { at: performance.timeOrigin + entry.startTime, count: entry.detail } : null;
        }).then((m) => (m && m.count === i ? m : null)),
      `the badge to show ${i}`,
    );
    badge.push(mark.at - offset - sentAt);
    if (leads) {
      try {
        await waitFor(() => notifies.length > seenNotifies, 'the notification', 5000);
        notified.push(notifies[seenNotifies] - sentAt);
      } catch {
        missedNotify += 1;
      }
    }
    await sleep(paceMs);
  }
  console.log(`pushes: ${pushes}, one every ${paceMs} ms, ${burst} to a burst; ms from the push leaving the backend`);
  console.log(`${''.padEnd(14)}${'n'.padStart(6)}${'p50'.padStart(8)}${'p90'.padStart(8)}${'p99'.padStart(8)}${'max'.padStart(8)}`);
  report('badge', badge);
  report('notification', notified); // the first push of each burst
  if (missedNotify) console.log(`no notification within 5 s for ${missedNotify} first pushes of a burst`);
  console.log('goal: p99 under 50 ms');
} finally {
  await browser.deleteSession().catch(() => {});
  driver.child.kill();
  backend?.kill();
  monitor.kill();
  dunst.kill();
}
