#!/usr/bin/env python3
"""The Windows client's window, tray icon and single instance, under Wine on a virtual display.

tovi.exe runs as built: Wine has no WebView2 runtime, so it must show the fatal message and end
with 101. tovi-standin.exe is the same program with a stand-in for the runtime: its window, web
view bridge, tray icon (in an XEmbed tray, trayer) and single instance are the real ones, driven
with xdotool as a user would. Run under xvfb-run; the environment names the programs:
  TOVI_WINE_BIN     folder of tovi.exe and tovi-standin.exe
  TOVI_WINE_PREFIX  a Wine prefix of this suite's own (made when missing)
  TOVI_CLOSE_WINDOW the X tool that asks a window to close as a window manager would
  TOVI_PRODUCT_NAME, TOVI_WINDOW_TITLE  from the configuration
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BIN = os.environ["TOVI_WINE_BIN"]
PREFIX = os.environ["TOVI_WINE_PREFIX"]
CLOSE_WINDOW = os.environ["TOVI_CLOSE_WINDOW"]
PRODUCT = os.environ["TOVI_PRODUCT_NAME"]
TITLE = os.environ["TOVI_WINDOW_TITLE"]
HERE = os.path.dirname(os.path.abspath(__file__))
# Waits are for what a user would wait for; these only bound a hung run.
START_TIMEOUT = 120
STEP_TIMEOUT = 60


def wine_env(**extra):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(extra)
    return env


def wait_until(what, probe, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def wait_until_or_not(probe, timeout):
    deadline = time.monotonic() + timeout
    while not probe() and time.monotonic() < deadline:
        time.sleep(0.1)


# One line of `xwininfo -root -tree`: id, name, class pair, size, position relative and absolute.
TREE_LINE = re.compile(
    r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)'
)


def x_windows():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    windows = []
    for line in out.splitlines():
        m = TREE_LINE.match(line)
        if m:
            wid, name, _, cls, w, h, x, y = m.groups()
            windows.append(dict(id=wid, name=name, cls=cls, w=int(w), h=int(h), x=int(x), y=int(y)))
    return windows


def mapped(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def find_window(cls, name=None):
    for w in x_windows():
        if w["cls"] == cls and (name is None or w["name"] == name):
            return w
    return None


def tray_icon():
    """The icon Wine embeds in trayer's panel: a window of Wine's explorer inside the panel."""
    windows = x_windows()
    panel = next((w for w in windows if w["name"] == "panel" and w["cls"] == "trayer"), None)
    if panel is None:
        return None
    for w in windows:
        inside = panel["x"] <= w["x"] < panel["x"] + panel["w"] and panel["y"] <= w["y"] < panel["y"] + panel["h"]
        if w["cls"] == "explorer.exe" and inside and w["w"] > 4:
            return w
    return None


def click(x, y, button=1):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)], check=True)


def click_centre(window, button=1):
    click(window["x"] + window["w"] // 2, window["y"] + window["h"] // 2, button)


class Program:
    """A Windows program under Wine, its output in files read while it runs."""

    def __init__(self, exe, env=None):
        self.dir = tempfile.mkdtemp(prefix="tovi-window-")
        self.out_path = os.path.join(self.dir, "stdout")
        self.err_path = os.path.join(self.dir, "stderr")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            # A fixed address layout, as tests/windows/wine-run gives every Wine program: without
            # Wine's preloader a start now and then fails to map Wine's shared user data.
            self.process = subprocess.Popen(["setarch", "-R", "wine", os.path.join(BIN, exe)],
                                            env=wine_env(**(env or {})),
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=self.dir)

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def errors(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def ended(self):
        return self.process.poll() is not None

    def wait(self, timeout=STEP_TIMEOUT):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if not self.ended():
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def message(call_id, cmd, args=None, source="http://tovi.localhost/index.html"):
    text = json.dumps({"id": call_id, "cmd": cmd, "args": json.dumps(args or {})}, ensure_ascii=False)
    return f"{source}\t{text}"


# The page's calls the stand-in delivers once the page has loaded, and the replies they must get.
MESSAGES = [
    message(1, "plugin:window|title"),
    message(2, "plugin:window|title", source="https://example.com/index.html"),
    message(3, "plugin:window|inner_size"),
    message(4, "plugin:event|listen", {"event": "order", "handler": 1}),
    message(5, "plugin:event|emit", {"event": "order", "payload": 1}),
    message(6, "plugin:event|emit", {"event": "order", "payload": 2}),
    message(7, "plugin:event|emit", {"event": "order", "payload": 3}),
    message(8, "plugin:secret|set_remembered_password", {"account": "operator", "password": "s3cret"}),
    message(9, "plugin:secret|get_remembered_password", {"account": "operator"}),
    message(10, "plugin:secret|delete_remembered_password", {"account": "operator"}),
    message(11, "plugin:secret|get_remembered_password", {"account": "operator"}),
    "http://tovi.localhost/index.html\t{\"id\":12,\"cmd\":5}",
    "http://tovi.localhost/index.html\tnot json at all",
    message(13, "plugin:window|title", source="http://tovi.localhost.example.com/"),
]
REPLIES = {
    1: {"ok": True, "value": TITLE},
    2: {"ok": False, "error": "Command plugin:window|title not allowed by ACL"},
    3: {"ok": True, "value": {"width": 800, "height": 600}},
    8: {"ok": True, "value": None},
    9: {"ok": True, "value": "s3cret"},
    10: {"ok": True, "value": None},
    11: {"ok": True, "value": None},
    12: {"ok": False, "error": "malformed bridge message"},
    13: {"ok": False, "error": "Command plugin:window|title not allowed by ACL"},
}


def replies(output):
    found = {}
    for line in output.splitlines():
        if line.startswith("post "):
            reply = json.loads(line[5:])
            found[reply.pop("id")] = reply
    return found


class WindowsClientWindow(unittest.TestCase):
    """One client's life, in order: each step starts from where the previous one left it."""

    @classmethod
    def setUpClass(cls):
        subprocess.run([os.path.join(HERE, "..", "wine-run"), PREFIX, "wineboot"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # That session has no display: end it, so the first program here starts one that has.
        subprocess.run(["wineserver", "-k"], env=wine_env(), check=False)
        subprocess.run(["wineserver", "-w"], env=wine_env(), check=False)
        cls.tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                     "--height", "24", "--transparent", "false"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("the system tray", lambda: any(w["cls"] == "trayer" for w in x_windows()))
        cls.messages = os.path.join(tempfile.mkdtemp(prefix="tovi-window-"), "messages.txt")
        with open(cls.messages, "w", encoding="utf-8") as f:
            f.write("\n".join(MESSAGES) + "\n")
        cls.client = None

    @classmethod
    def tearDownClass(cls):
        if cls.client is not None:
            cls.client.stop()
        subprocess.run(["wineserver", "-k"], env=wine_env(), check=False)
        cls.tray.kill()
        cls.tray.wait()
        shutil.rmtree(os.path.dirname(cls.messages), ignore_errors=True)

    def main_window(self):
        return find_window("tovi-standin.exe", TITLE)

    def start_client(self):
        return Program("tovi-standin.exe", {"TOVI_STANDIN_MESSAGES": "Z:" + self.messages})

    def test_1_without_a_webview2_runtime_the_fatal_message_shows_and_the_client_ends_with_101(self):
        program = Program("tovi.exe")
        try:
            box = wait_until("the fatal message box", lambda: find_window("tovi.exe", PRODUCT), START_TIMEOUT)
            self.assertRegex(program.errors(), r"Failed to setup app: no WebView2 runtime could be started: ")
            self.assertFalse(program.ended(), "the client ended before the user saw the message")
            # The user closes the message box. The request goes again should the box not have
            # been ready for it yet.
            deadline = time.monotonic() + STEP_TIMEOUT
            while not program.ended() and time.monotonic() < deadline:
                subprocess.run([CLOSE_WINDOW, box["id"]], check=False, stderr=subprocess.DEVNULL)
                wait_until_or_not(program.ended, 5)
            self.assertEqual(program.wait(), 101)
        finally:
            program.stop()

    def test_2_the_window_serves_the_page_and_answers_its_calls(self):
        cls = type(self)
        cls.client = self.start_client()
        window = wait_until("the window", self.main_window, START_TIMEOUT)
        self.assertTrue(mapped(window["id"]))
        # 800 x 600 client area at the display's 96 dpi.
        self.assertEqual((window["w"], window["h"]), (800, 600))
        out = wait_until("every reply", lambda: (lambda o: o if len(replies(o)) >= len(REPLIES) + 4 else None)(
            cls.client.output()))
        self.assertIn("navigate http://tovi.localhost/index.html\n", out)
        self.assertRegex(out, r"served http://tovi.localhost/index.html 200 text/html")
        self.assertIn("context-menu off\n", out)
        got = replies(out)
        for call_id, expected in REPLIES.items():
            self.assertEqual(got.get(call_id), expected, f"call {call_id}")
        # The three events reach the page in the order they were emitted.
        payloads = re.findall(r'^script .*tovi:event.*\\"payload\\":(\d)', out, re.M)
        self.assertEqual(payloads, ["1", "2", "3"])
        self.assertNotIn("not json", out)

    def test_3_closing_hides_to_the_tray_and_a_left_click_brings_it_back(self):
        window = self.main_window()
        icon = wait_until("the tray icon", tray_icon)
        subprocess.run([CLOSE_WINDOW, window["id"]], check=True)
        wait_until("the window to hide", lambda: not mapped(window["id"]))
        self.assertFalse(self.client.ended())
        click_centre(icon, 1)
        wait_until("the window to come back", lambda: mapped(window["id"]))

    def test_4_a_second_start_hands_over_to_the_first_and_ends(self):
        window = self.main_window()
        subprocess.run([CLOSE_WINDOW, window["id"]], check=True)
        wait_until("the window to hide", lambda: not mapped(window["id"]))
        second = Program("tovi-standin.exe")
        try:
            self.assertEqual(second.wait(START_TIMEOUT), 0)
            self.assertNotIn("navigate", second.output(), "the second start made a window of its own")
        finally:
            second.stop()
        wait_until("the first window to come back", lambda: mapped(window["id"]))
        self.assertFalse(self.client.ended())

    def test_5_the_tray_menu_quits(self):
        icon = wait_until("the tray icon", tray_icon)
        before = {w["id"] for w in x_windows()}
        click_centre(icon, 3)
        menu = wait_until("the tray menu", lambda: next(
            (w for w in x_windows() if w["cls"] == "tovi-standin.exe" and w["id"] not in before and w["h"] > 10
             and mapped(w["id"])), None))
        # Two items, "显示" above "退出".
        click(menu["x"] + menu["w"] // 2, menu["y"] + menu["h"] * 3 // 4)
        self.assertEqual(self.client.wait(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
