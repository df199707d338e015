// The script time of applying one answer of 100 rows to the SMS list's table in the real client:
// the page's performance measure "sms-list-apply" (from the answer's arrival to the end of the
// table's patch), read through WebDriver after each query. Prints the figures; asserts nothing.
//
//   node bench/sms_list_apply.mjs [rounds]     (after a dev build and scripts/install-deps)
//
// It runs itself under a virtual X server and a private session bus, against the fake backend.
import { applyMeasure, summary } from './list_apply.mjs';
import { underVirtualDisplay } from './running_client.mjs';

underVirtualDisplay(import.meta.url);

const rounds = Number(process.argv[2] ?? 30);
const { startDriver, startFakeBackend, startSession } = await import('../tests/e2e/support.mjs');
const { LONG, clickText, setPageSize, shownIds, signIn, waitRows } = await import('../tests/e2e/pageflow.mjs');

const backend = await startFakeBackend();
const driver = await startDriver();
const browser = await startSession(driver.port);

const measure = applyMeasure(browser, 'sms-list-apply', LONG);
const measured = (action, rows) => measure(action, () => waitRows(browser, rows));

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
