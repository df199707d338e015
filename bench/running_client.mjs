// What the benchmarks of the running client share: running under a virtual X server and a private
// session bus, the client's process tree (the client and the web engine's processes it starts),
// and what that tree costs, read from /proc: CPU time, thread wake-ups, resident and proportional
// memory. Figures only; nothing here asserts.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// The optimised client that WebDriver may drive (the `profile` preset); TOVI_BIN picks another.
export function useProfileClient() {
  if (process.env.TOVI_BIN) return process.env.TOVI_BIN;
  const bin = join(root, 'build/profile/tovi');
  if (!existsSync(bin)) {
    console.error('bench: build/profile/tovi is missing; run: cmake --preset profile && cmake --build --preset profile');
    process.exit(1);
  }
  process.env.TOVI_BIN = bin;
  return bin;
}

// Runs the calling script again under xvfb-run and dbus-run-session unless it already is, and
// ends this process with that run's status.
export function underVirtualDisplay(scriptUrl) {
  if (process.env.TOVI_BENCH_DISPLAY) return;
  const { status } = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1280x800x24', 'dbus-run-session', '--', process.execPath, fileURLToPath(scriptUrl), ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, TOVI_BENCH_DISPLAY: '1' } },
  );
  process.exit(status ?? 1);
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// `pid` and every process below it.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    tree.push(p);
    todo.push(...(children.get(p) ?? []));
  }
  return tree;
}

function command(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// The client started by WebKitWebDriver (`driverPid`): the driver's child process named "tovi".
export function clientUnder(driverPid) {
  return processTree(driverPid).find((pid) => pid !== driverPid && command(pid) === 'tovi') ?? null;
}

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

// CPU seconds used so far (user and system) by each process of `pids`, by pid.
function cpuSeconds(pids) {
  const used = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      used.set(pid, (Number(fields[11]) + Number(fields[12])) / TICKS);
    } catch {
      // gone
    }
  }
  return used;
}

// Context switches so far of every thread of `pids`, by "pid/tid": each one is a thread that went
// to sleep and was woken again, or was preempted. Names are kept for the breakdown.
function wakeups(pids) {
  const counts = new Map();
  for (const pid of pids) {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
        let total = 0;
        for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)) total += Number(m[1]);
        counts.set(`${pid}/${tid}`, { count: total, name: /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '?' });
      } catch {
        // a thread that ended
      }
    }
  }
  return counts;
}

// CPU share of one core and wake-ups per second of the tree under `pid` over `seconds`. Threads
// that end within the stretch take their wake-ups with them; new ones count from their start.
// With `breakdown`, also each process's CPU share and the threads woken most often.
export async function idleCost(pid, seconds, { breakdown = false } = {}) {
  const cpu0 = cpuSeconds(processTree(pid));
  const wake0 = wakeups(processTree(pid));
  const t0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const now = processTree(pid);
  let cpu = 0;
  const perProcess = [];
  for (const [p, used] of cpuSeconds(now)) {
    const share = ((used - (cpu0.get(p) ?? 0)) / elapsed) * 100;
    cpu += share;
    perProcess.push(`${command(p)} ${share.toFixed(2)}%`);
  }
  let woken = 0;
  const perThread = [];
  for (const [key, { count, name }] of wakeups(now)) {
    const d = count - (wake0.get(key)?.count ?? 0);
    woken += d;
    perThread.push([`${command(Number(key.split('/')[0]))}/${name}`, d / elapsed]);
  }
  const result = { cpuPercent: cpu, wakeupsPerSecond: woken / elapsed, processes: now.length };
  if (breakdown) {
    perThread.sort((a, b) => b[1] - a[1]);
    const busiest = perThread.slice(0, 8).map(([n, r]) => `${n} ${r.toFixed(1)}/s`);
    result.breakdown = `  ${perProcess.join(', ')}\n  woken most: ${busiest.join(', ')}`;
  }
  return result;
}

// Resident and proportional memory of the tree under `pid`, in MiB.
export function treeMemory(pid) {
  let rss = 0;
  let pss = 0;
  const parts = [];
  for (const p of processTree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const r = Number(/^Rss:\s+(\d+)/m.exec(text)?.[1] ?? 0) / 1024;
      const s = Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0) / 1024;
      rss += r;
      pss += s;
      parts.push({ name: command(p), rss: r, pss: s });
    } catch {
      // gone
    }
  }
  // Per process, e.g. "tovi 90/160 WebKitWebProces 154/224" (PSS/RSS in MiB).
  const perProcess = parts.map((m) => `${m.name} ${m.pss.toFixed(0)}/${m.rss.toFixed(0)}`).join('  ');
  return { rss, pss, perProcess };
}

// A window manager's close request for the window `id` (the runs have no window manager): the
// end-to-end helper, built here when the client's build folder has none.
let closeTool = null;
export function closeWindow(id) {
  if (closeTool === null) {
    closeTool = join(dirname(process.env.TOVI_BIN ?? ''), 'tovi_e2e_close_window');
    if (!existsSync(closeTool)) {
      closeTool = join(mkdtempSync(join(tmpdir(), 'tovi-bench-')), 'close_window');
      execFileSync('g++', ['-O1', '-o', closeTool, join(root, 'tests/e2e/tools/close_window.cpp'), '-lX11']);
    }
  }
  execFileSync(closeTool, [String(id)]);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
