// The script time of applying one answer of 100 cards to the card list's table in the real client:
// the page's performance measure "tel-info-apply" (from the answer's arrival to the end of the
// table's patch), read through WebDriver after each query. Prints the figures; asserts nothing.
//
//   node bench/tel_info_apply.mjs [rounds]     (after a dev build and scripts/install-deps)
//
// It runs itself under a virtual X server and a private session bus, against the fake backend,
// which gets 264 more cards first (300 in all: three pages of 100).
import { applyMeasure, summary } from './list_apply.mjs';
import { underVirtualDisplay } from './running_client.mjs';

underVirtualDisplay(import.meta.url);

const rounds = Number(process.argv[2] ?? 30);
const { fakeControl } = await import('../tests/e2e/desktop.mjs');
const { CARDS, LONG, waitBackendQuiet, clickText, listCells, openCardView, setPageSize, signIn, startPageSuite, stopPageSuite, waitList } =
  await import('../tests/e2e/pageflow.mjs');

const suite = await startPageSuite();
const { browser } = suite;

const waitCards = (count) => waitList(browser, CARDS, (rows) => rows.length === count, `${count} cards`);
const measure = applyMeasure(browser, 'tel-info-apply', LONG);
const measured = (action) => measure(action, () => waitCards(100));

try {
  await fakeControl('POST', '/__fake/tel-info/generate', { count: 264 });
  await signIn(browser);
  await waitBackendQuiet();
  await openCardView(browser);
  await waitCards(10);
  const first = await measured(() => setPageSize(browser, 100, CARDS));

  // The same page again: a new answer with the same cards (the table patches in place).
  const same = [];
  for (let i = 0; i < rounds; i++) same.push(await measured(async () => (await browser.$(`${CARDS} .search-btn`)).click()));

  // Another page each time: every row of the table shows another card.
  const other = [];
  for (let i = 0; i < rounds; i++) {
    const page = ['2', '3', '1'][i % 3];
    other.push(await measured(() => clickText(browser, `${CARDS} .n-pagination-item`, page)));
  }
  const shown = await listCells(browser, CARDS);

  console.log(`tel-info-apply, 100 cards per page, script time from the answer to the patched table`);
  summary('10 -> 100 cards (first 100-card page)', [first]);
  summary('same 100 cards again (search)', same);
  summary('another 100 cards (page change)', other);
  console.log(`last page shown: ${shown[0][0]}..${shown.at(-1)[0]} (${shown.length} cards)`);
} finally {
  await stopPageSuite(suite);
}
