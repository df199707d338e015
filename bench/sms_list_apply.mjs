// The script time of applying one answer of 100 rows to the SMS list's table in the real client:
// the page's performance measure "sms-list-apply" (from the answer's arrival to the end of the
// table's patch), read through WebDriver after each query. Prints the figures; asserts nothing.
//
//   node bench/sms_list_apply.mjs [rounds]     (after a dev build and scripts/install-deps)
//
// It runs itself under a virtual X server and a private session bus, against the fake backend.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
if (!process.env.TOVI_BENCH_DISPLAY) {
  const { status } = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1280x800x24', 'dbus-run-session', '--', process.execPath, self, ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, TOVI_BENCH_DISPLAY: '1' } },
  );
  process.exit(status ?? 1);
}

const rounds = Number(process.argv[2] ?? 30);
const { startDriver, startFakeBackend, startSession } = await import('../tests/e2e/support.mjs');
const { LONG, clickText, setPageSize, shownIds, signIn, waitRows } = await import('../tests/e2e/pageflow.mjs');

const backend = await startFakeBackend();
const driver = await startDriver();
const browser = await startSession(driver.port);

// The latest measure: { startTime, duration } in milliseconds, or null.
const latest = () =>
  browser.execute(() => {
    const [entry] = performance.getEntriesByName('sms-list-apply', 'measure');
    return entry ? { startTime: entry.startTime, duration: entry.duration } : null;
  });

// The client allows five backend requests a second and refuses the rest ("操作过于频繁"), which
// leaves no measure; one query per 250 ms stays under that however fast the page answers.
const PACE_MS = 250;
let lastAction = 0;

async function measured(action, rows) {
  const wait = lastAction + PACE_MS - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  lastAction = Date.now();
  const before = await latest();
  await action();
  let entry;
  await browser.waitUntil(
    async () => {
      entry = await latest();
      return entry !== null && entry.startTime !== before?.startTime;
    },
    { timeout: LONG, timeoutMsg: 'no new measure' },
  );
  await waitRows(browser, rows);
  return entry.duration;
}

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const fixed = (v) => v.toFixed(1).padStart(6);
  console.log(
    `${name.padEnd(34)} n=${String(values.length).padStart(3)}  min ${fixed(sorted[0])}  median ${fixed(at(0.5))}` +
      `  p90 ${fixed(at(0.9))}  max ${fixed(sorted.at(-1))}  ms`,
  );
}

try {
  await signIn(browser);
  await waitRows(browser, 10);
  const first = await measured(() => setPageSize(browser, 100), 100);

  // The same page again: a new answer with the same rows (the table patches in place).
  const same = [];
  for (let i = 0; i < rounds; i++) same.push(await measured(async () => (await browser.$('.sms-list .search-btn')).click(), 100));

  // Another page each time: every row of the table is replaced.
  const other = [];
  for (let i = 0; i < rounds; i++) {
    const page = ['2', '3', '1'][i % 3];
    other.push(await measured(() => clickText(browser, '.sms-list .n-pagination-item', page), 100));
  }
  const ids = await shownIds(browser);

  console.log(`sms-list-apply, 100 rows per page, script time from the answer to the patched table`);
  summary('10 -> 100 rows (first 100-row page)', [first]);
  summary('same 100 rows again (search)', same);
  summary('another 100 rows (page change)', other);
  console.log(`last page shown: ids ${ids[0]}..${ids.at(-1)} (${ids.length} rows)`);
} finally {
  await browser.deleteSession().catch(() => {});
  driver.child.kill();
  backend?.kill();
}
