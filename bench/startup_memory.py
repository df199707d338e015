#!/usr/bin/env python3
"""Start time and memory of the client against a bare WebKitGTK window showing the same page.

Runs each program several times under its own Xvfb display and reports medians and ratios:
- start: from process start to the first frame in which the page's text is painted (the screen is
  sampled with xwd; a dark pixel inside the window marks the text);
- memory: resident set (and proportional set) of the whole process tree after 5 s idle.

Usage: bench/startup_memory.py [--runs N] [--tovi build/release/tovi]
Goals: start within 1.2x, memory within 1.1x of the bare web view."""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SIZE = "1024x768"


def build_bare(out_dir):
    exe = os.path.join(out_dir, "bare_webview")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], text=True).split()
    subprocess.check_call(["cc", "-O2", "-o", exe, os.path.join(ROOT, "bench", "bare_webview.c")] + flags)
    return exe


def page_dir(tovi):
    dist = os.path.join(os.path.dirname(os.path.abspath(tovi)), "page-dist")
    return dist if os.path.isfile(os.path.join(dist, "index.html")) else os.path.join(ROOT, "tools", "placeholder_page")


def start_xvfb():
    for display in range(90, 140):
        if os.path.exists(f"/tmp/.X{display}-lock"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", f"{SIZE}x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                return proc, f":{display}"
            time.sleep(0.02)
        proc.kill()
    raise RuntimeError("no free display for Xvfb")


def text_painted(display):
    """True when the screen holds dark pixels in the window area (the page's text)."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True).stdout
    if len(data) < 100:
        return False
    header_size, _, _, _, width, height = struct.unpack(">6I", data[:24])
    bytes_per_line = struct.unpack(">I", data[48:52])[0]
    ncolors = struct.unpack(">I", data[76:80])[0]
    pixels = data[header_size + ncolors * 12:]
    for y in range(4, min(height, 120), 2):
        row = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(4, min(width, 600), 2):
            b, g, r = row[x * 4], row[x * 4 + 1], row[x * 4 + 2]
            if r + g + b < 200 and not (r == g == b == 0):
                return True
    return False


def tree_memory(pid):
    """(rss, pss) in KiB of pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    todo, rss, pss = [pid], 0, 0
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def measure(argv, env):
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="tovi-bench-")
    run_env = dict(env, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_CONFIG_HOME=f"{home}/config", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    try:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        painted = None
        while time.monotonic() - started < 30:
            if text_painted(display):
                painted = time.monotonic() - started
                break
            time.sleep(0.005)
        time.sleep(5)
        rss, pss = tree_memory(proc.pid)
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)
        return painted, rss, pss
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tovi", default=os.path.join(ROOT, "build", "release", "tovi"))
    args = ap.parse_args()
    for tool in ("Xvfb", "xwd", "pkg-config", "cc"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing")
    if not os.access(args.tovi, os.X_OK):
        sys.exit(f"bench: {args.tovi} is missing; build the release preset first (cmake --build --preset release)")
    work = tempfile.mkdtemp(prefix="tovi-bench-bin-")
    bare = build_bare(work)
    page = "file://" + os.path.join(page_dir(args.tovi), "index.html")
    env = dict(os.environ)
    results = {"bare": [], "tovi": []}
    for _ in range(args.runs):
        results["bare"].append(measure([bare, page], env))
        results["tovi"].append(measure([args.tovi], env))
    shutil.rmtree(work, ignore_errors=True)

    def med(name, i):
        values = [r[i] for r in results[name] if r[i] is not None]
        return statistics.median(values) if values else float("nan")

    print(f"page: {page}  runs: {args.runs}")
    print(f"{'':8}{'first paint (s)':>18}{'RSS tree (MiB)':>18}{'PSS tree (MiB)':>18}")
    for name in ("bare", "tovi"):
        print(f"{name:8}{med(name, 0):18.3f}{med(name, 1) / 1024:18.1f}{med(name, 2) / 1024:18.1f}")
    print(f"{'ratio':8}{med('tovi', 0) / med('bare', 0):18.2f}{med('tovi', 1) / med('bare', 1):18.2f}"
          f"{med('tovi', 2) / med('bare', 2):18.2f}")
    print("goals: start <= 1.20x, memory <= 1.10x")


if __name__ == "__main__":
    main()
