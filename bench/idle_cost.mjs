// What the client costs while the operator does nothing: the CPU share of one core and the
// wake-ups (context switches) per second of its whole process tree, each over a stretch of idle
// time, in four states: shown on the sign-in view; shown on the SMS list, signed in, with the push
// connection open; hidden in the tray, signed in; hidden, signed out. Each hidden state is measured
// twice: its first stretch, which holds the engine's one full garbage collection of what the shown
// view left behind (about half a minute after the window hides), and the stretch after it, which
// is what hours in the tray cost. Prints the figures against the goals; asserts nothing.
//
//   node bench/idle_cost.mjs [seconds=60]          TOVI_BENCH_DETAIL=1: per process and thread
//
// Needs the `profile` build (cmake --preset profile && cmake --build --preset profile), or TOVI_BIN.
import { spawn } from 'node:child_process';

import { clientUnder, closeWindow, idleCost, sleep, underVirtualDisplay, useProfileClient } from './running_client.mjs';

underVirtualDisplay(import.meta.url);
useProfileClient();

const seconds = Number(process.argv[2] ?? 60);
// After each change of state: the view's queries and the first pings are over.
const SETTLE_MS = 20000;

const { launchAgain, startDriver, startFakeBackend, startSession } = await import('../tests/e2e/support.mjs');
const { fakeControl, startTray, visibleWindow, waitFor } = await import('../tests/e2e/desktop.mjs');
const { signIn, waitRows, waitShown } = await import('../tests/e2e/pageflow.mjs');

const TITLE = '禾朔短信助手';
const dunst = spawn('dunst', [], { stdio: 'ignore' });
// A close hides the window only while a tray shows the client's icon.
const tray = await startTray();
const backend = await startFakeBackend();
const driver = await startDriver();
const browser = await startSession(driver.port);
const client = clientUnder(driver.child.pid);
if (client === null) throw new Error('no client process under the driver');

const rows = [];
async function measure(state, goal, settleMs = SETTLE_MS) {
  await sleep(settleMs);
  const cost = await idleCost(client, seconds, { breakdown: process.env.TOVI_BENCH_DETAIL === '1' });
  rows.push({ state, ...cost, goal });
  console.log(
    `${state.padEnd(36)}${cost.cpuPercent.toFixed(2).padStart(8)} %${cost.wakeupsPerSecond.toFixed(1).padStart(10)}/s` +
      `${String(cost.processes).padStart(6)}   goal ${goal}`,
  );
  if (cost.breakdown) console.log(cost.breakdown);
}

async function hide() {
  await closeWindow(await visibleWindow(TITLE));
  await waitFor(async () => (await visibleWindow(TITLE)) === null, 'the window to hide');
}

try {
  console.log(`each state ${seconds} s after ${SETTLE_MS / 1000} s to settle; whole process tree of the client`);
  console.log(`${'state'.padEnd(36)}${'CPU'.padStart(10)}${'wake-ups'.padStart(12)}${'procs'.padStart(6)}`);
  await waitShown(browser, '.login-page', 'the sign-in view');
  await measure('shown, sign-in view', '< 10 % of a core');

  await signIn(browser);
  await waitRows(browser, 10);
  await waitFor(async () => (await fakeControl('GET', '/__fake/ws')).open > 0, 'the push connection');
  await measure('shown, SMS list, signed in', '< 1 %');

  await hide();
  await measure('hidden, signed in, first stretch', '-');
  await measure('hidden, signed in', '<= 0.2 %', 0);

  // Back from the tray with a second launch, signed out with "退出登录", hidden again.
  const again = await launchAgain();
  if (again.code !== 0) throw new Error(`second launch: ${again.output}`);
  await waitFor(() => visibleWindow(TITLE), 'the window to come back');
  await (await browser.$('.logout-btn')).click();
  await waitShown(browser, '.login-page', 'the sign-in view');
  await waitFor(async () => (await fakeControl('GET', '/__fake/ws')).open === 0, 'the push connection to close');
  await hide();
  await measure('hidden, signed out, first stretch', '-');
  await measure('hidden, signed out', '<= 0.15 %', 0);
} finally {
  await browser.deleteSession().catch(() => {});
  driver.child.kill();
  backend?.kill();
  tray.kill();
  dunst.kill();
}
