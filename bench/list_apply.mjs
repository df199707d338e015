// What the two list benchmarks share: taking one apply measure per query through WebDriver, and
// printing the figures.

// The client allows five backend requests a second and refuses the rest ("操作过于频繁"), which
// leaves no measure; one query per 250 ms stays under that however fast the page answers.
const PACE_MS = 250;

// A function that runs one query (`action`) and resolves with the duration of the page's newest
// performance measure `mark`, once `settled` says the rows are shown.
export function applyMeasure(browser, mark, timeout) {
  const latest = () =>
    browser.execute((name) => {
      const [entry] = performance.getEntriesByName(name, 'measure');
      return entry ? { startTime: entry.startTime, duration: entry.duration } : null;
    }, mark);
  let lastAction = 0;
  return async (action, settled) => {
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
      { timeout, timeoutMsg: 'no new measure' },
    );
    await settled();
    return entry.duration;
  };
}

export function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const fixed = (v) => v.toFixed(1).padStart(6);
  console.log(
    `${name.padEnd(34)} n=${String(values.length).padStart(3)}  min ${fixed(sorted[0])}  median ${fixed(at(0.5))}` +
      `  p90 ${fixed(at(0.9))}  max ${fixed(sorted.at(-1))}  ms`,
  );
}
