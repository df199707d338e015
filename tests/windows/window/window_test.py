#!/usr/bin/env python3
"""The Windows client's window, web view glue, tray icon and single instance, under Wine on a
virtual display.

tovi.exe runs as built: Wine has no WebView2 runtime, so it must show the fatal message and end
with 101. The same tovi.exe, copied beside the stand-in runtime's WebView2Loader.dll
(tests/windows/window/standin_runtime.cpp), runs its real WebView2 glue over that: the stand-in
logs every call the glue makes and raises the events this test writes into its control file. The
window, tray icon (in an XEmbed tray, trayer) and single instance are driven with xdotool as a
user would. Run under xvfb-run; the environment names the programs:
  TOVI_WINE_BIN     folder of tovi.exe, with standin-runtime/ (tovi.exe over the stand-in)
  TOVI_WINE_PREFIX  a Wine prefix of this suite's own (made when missing)
  TOVI_CLOSE_WINDOW the X tool that asks a window to close as a window manager would
  TOVI_PAGE_DIST    the page as built, which the client serves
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
PAGE_DIST = os.environ["TOVI_PAGE_DIST"]
STANDIN_BIN = os.path.join(BIN, "standin-runtime")
LOCAL = "http://tovi.localhost"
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


def fatal_box():
    """The fatal message box on the screen: other windows of the program may carry the product's name."""
    return next((w for w in x_windows() if w["cls"] == "tovi.exe" and w["name"] == PRODUCT and mapped(w["id"])),
                None)


def tray_icon():
    """The icon Wine embeds in trayer's panel: a shown window of Wine's explorer inside the panel
    (Wine's explorer keeps unmapped windows of its own over the panel's edge)."""
    windows = x_windows()
    panel = next((w for w in windows if w["name"] == "panel" and w["cls"] == "trayer"), None)
    if panel is None:
        return None
    for w in windows:
        inside = panel["x"] <= w["x"] < panel["x"] + panel["w"] and panel["y"] <= w["y"] < panel["y"] + panel["h"]
        if w["cls"] == "explorer.exe" and inside and w["w"] > 4 and mapped(w["id"]):
            return w
    return None


def click(x, y, button=1):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)], check=True)


def click_tray_until(what, button, probe):
    """Clicks the tray icon until `probe` holds, as an operator clicks again when the first click
    did nothing: on a loaded machine Wine's tray can miss a click that comes with the pointer's
    arrival over the icon."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while True:
        click_centre(wait_until("the tray icon", tray_icon), button)
        wait_until_or_not(probe, 5)
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")


def click_centre(window, button=1):
    click(window["x"] + window["w"] // 2, window["y"] + window["h"] // 2, button)


class Program:
    """A Windows program under Wine, its output in files read while it runs."""

    def __init__(self, exe, env=None, folder=BIN):
        self.dir = tempfile.mkdtemp(prefix="tovi-window-")
        self.out_path = os.path.join(self.dir, "stdout")
        self.err_path = os.path.join(self.dir, "stderr")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            # A fixed address layout, as tests/windows/wine-run gives every Wine program: without
            # Wine's preloader a start now and then fails to map Wine's shared user data.
            self.process = subprocess.Popen(["setarch", "-R", "wine", os.path.join(folder, exe)],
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


class Runtime:
    """The stand-in WebView2 runtime of one client: its call log, and the control file that makes
    it raise events. Each command is one line of tab-separated fields; the log says "done N" once
    the Nth has run (what the client does afterwards on other threads may come later)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tovi-webview2-")
        self.log_path = os.path.join(self.dir, "calls.log")
        self.control_path = os.path.join(self.dir, "control")
        open(self.control_path, "w").close()
        self.sent = 0

    def env(self):
        return {"TOVI_WEBVIEW2_LOG": "Z:" + self.log_path, "TOVI_WEBVIEW2_CONTROL": "Z:" + self.control_path}

    def lines(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return [unescape(line.rstrip("\n")) for line in f]
        except FileNotFoundError:
            return []

    def mark(self):
        """Where the log ends now: later waits and checks look only beyond it."""
        return len(self.lines())

    def since(self, mark):
        return self.lines()[mark:]

    def send(self, *fields):
        self.sent += 1
        with open(self.control_path, "a", encoding="utf-8") as f:
            f.write("\t".join(str(x) for x in fields) + "\n")
        return self.sent

    def run(self, *fields):
        """Sends one command and waits until the stand-in has run it; the log lines it wrote."""
        mark = self.mark()
        number = self.send(*fields)
        wait_until(f"the stand-in runtime to run {fields}", lambda: f"done {number}" in self.since(mark))
        return self.since(mark)

    def wait_for(self, what, pattern, mark=0):
        regex = re.compile(pattern)
        return wait_until(what, lambda: next((m for line in self.since(mark) if (m := regex.search(line))), None))

    def body(self, number):
        with open(f"{self.log_path}.body{number}", "rb") as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)), text)


def call(call_id, cmd, args=None):
    return json.dumps({"id": call_id, "cmd": cmd, "args": json.dumps(args or {})}, ensure_ascii=False)


PAGE = LOCAL + "/index.html"
# The page's calls, as (source, top frame, text), and the replies they must get.
MESSAGES = [
    (PAGE, 1, call(1, "plugin:window|title")),
    ("https://example.com/index.html", 1, call(2, "plugin:window|title")),
    (PAGE, 1, call(3, "plugin:window|inner_size")),
    (PAGE, 1, call(8, "plugin:secret|set_remembered_password", {"account": "operator", "password": "s3cret"})),
    (PAGE, 1, call(9, "plugin:secret|get_remembered_password", {"account": "operator"})),
    (PAGE, 1, call(10, "plugin:secret|delete_remembered_password", {"account": "operator"})),
    (PAGE, 1, call(11, "plugin:secret|get_remembered_password", {"account": "operator"})),
    (PAGE, 1, "{\"id\":12,\"cmd\":5}"),
    (PAGE, 1, "not json at all"),
    ("http://tovi.localhost.example.com/", 1, call(13, "plugin:window|title")),
    # A child frame of the page's own origin: its messages reach no one.
    (PAGE, 0, call(14, "plugin:window|title")),
]
REFUSED = {"ok": False, "error": "Command plugin:window|title not allowed by ACL"}
REPLIES = {
    1: {"ok": True, "value": TITLE},
    2: REFUSED,
    3: {"ok": True, "value": {"width": 800, "height": 600}},
    8: {"ok": True, "value": None},
    9: {"ok": True, "value": "s3cret"},
    10: {"ok": True, "value": None},
    11: {"ok": True, "value": None},
    12: {"ok": False, "error": "malformed bridge message"},
    13: REFUSED,
}
POSTED = re.compile(r"^View#\d+\.PostWebMessageAsString (.*) to (\S+)$")
EVENT_SCRIPT = re.compile(r'^View#\d+\.ExecuteScript .*tovi:event.*\\?"payload\\?":(\d+)')


def replies(lines):
    """The answers the page got, by call id, with the document each went to."""
    found = {}
    for line in lines:
        m = POSTED.match(line)
        if m:
            reply = json.loads(m.group(1))
            found[reply.pop("id")] = (reply, m.group(2))
    return found


def event_payloads(lines):
    return [int(m.group(1)) for line in lines if (m := EVENT_SCRIPT.match(line))]


def visibility(lines):
    return [line.split()[-1] for line in lines if re.match(r"^Controller#\d+\.put_IsVisible ", line)]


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
        cls.runtime = Runtime()
        cls.client = None

    @classmethod
    def tearDownClass(cls):
        if cls.client is not None:
            cls.client.stop()
        subprocess.run(["wineserver", "-k"], env=wine_env(), check=False)
        cls.tray.kill()
        cls.tray.wait()
        cls.runtime.remove()

    def main_window(self):
        # Shown only: Wine names a window before it maps it, and a client that just ended can
        # leave its window in the tree for a moment.
        return next((w for w in x_windows() if w["cls"] == "tovi.exe" and w["name"] == TITLE
                     and mapped(w["id"])), None)

    def expect_fatal(self, program, text, while_shown=None):
        """The fatal message shows, and the client ends with 101 once the user closes it;
        `while_shown` runs before the user closes it."""
        try:
            wait_until("the fatal message box", fatal_box, START_TIMEOUT)
            wait_until("the fatal message on standard error", lambda: re.search(
                "Failed to setup app: " + re.escape(text), program.errors()))
            self.assertFalse(program.ended(), "the client ended before the user saw the message")
            if while_shown is not None:
                while_shown()
            # The user closes the message box. The request goes again should the box not have
            # been ready for it yet.
            deadline = time.monotonic() + STEP_TIMEOUT
            while not program.ended() and time.monotonic() < deadline:
                box = fatal_box()
                if box is not None:
                    subprocess.run([CLOSE_WINDOW, box["id"]], check=False, stderr=subprocess.DEVNULL)
                wait_until_or_not(program.ended, 5)
            self.assertEqual(program.wait(), 101)
        finally:
            program.stop()

    def test_01_without_a_webview2_runtime_the_fatal_message_shows_and_the_client_ends_with_101(self):
        self.expect_fatal(Program("tovi.exe"), "no WebView2 runtime could be started: ")

    def test_01b_a_setup_step_the_runtime_refuses_fails_setup_and_leaves_no_live_view(self):
        # (what the runtime refuses, the fatal message)
        cases = [
            ("add_NavigationStarting", "cannot register the web view's navigation handler"),
            # The bridge script, the first of the view's queued steps: the page is never asked for.
            ("AddScriptToExecuteOnDocumentCreated", "cannot add a script to the web view's documents"),
        ]
        for refused, text in cases:
            with self.subTest(refused=refused):
                own = Runtime()
                try:
                    program = Program("tovi.exe", dict(own.env(), TOVI_WEBVIEW2_FAIL=refused), folder=STANDIN_BIN)

                    def while_shown():
                        # The page of a view left live would still be heard and answered meanwhile.
                        own.run("document", PAGE)
                        own.run("message", PAGE, 1, call(1, "plugin:window|title"))
                        wait_until("the view to be gone, or the page answered", lambda: any(
                            "no live view" in line or POSTED.match(line) for line in own.lines()))

                    self.expect_fatal(program, text, while_shown)
                    lines = own.lines()
                    after = lines[lines.index(refused + " => failed"):]
                    self.assertIn("Controller#1.Close", after)
                    self.assertLess(after.index("Controller#1.Close"), after.index("done 1"),
                                    "the view was still open while the message showed")
                    self.assertEqual([line for line in after if re.match(
                        r"^View#\d+\.(Navigate|ExecuteScript|PostWebMessageAs)", line)], [])
                finally:
                    own.remove()

    def test_02_the_window_makes_its_web_view_and_serves_the_page(self):
        cls = type(self)
        runtime = cls.runtime
        cls.client = Program("tovi.exe", runtime.env(), folder=STANDIN_BIN)
        window = wait_until("the window on the screen", self.main_window, START_TIMEOUT)
        # 800 x 600 client area at the display's 96 dpi.
        self.assertEqual((window["w"], window["h"]), (800, 600))
        runtime.wait_for("the page", r"^event NavigationCompleted " + re.escape(PAGE))
        log = runtime.lines()
        self.assertRegex(log[0], r"^CreateCoreWebView2EnvironmentWithOptions browser=\(null\) "
                                 r"data=.*\\cn\.quorbent\.tovi\\EBWebView options=none$")
        # Everything the page needs is in place before it is asked for, and it is asked for once.
        def first(pattern):
            return next((i for i, line in enumerate(log) if re.match(pattern, line, re.S)), len(log))
        navigate = first(r"^View#1\.Navigate ")
        self.assertEqual([line for line in log if re.match(r"^View#\d+\.Navigate ", line)],
                         ["View#1.Navigate " + PAGE])
        for setup in (r"^Controller#1\.put_Bounds 800x600\+0\+0$",
                      r"^View#1\.AddWebResourceRequestedFilter http://tovi\.localhost/\* 0$",
                      r"^add_WebResourceRequested ", r"^add_WebMessageReceived ", r"^add_ContentLoading ",
                      r"^add_WindowCloseRequested ", r"^add_NewWindowRequested ",
                      r"^View#1\.AddScriptToExecuteOnDocumentCreated .*tovi:invoke",
                      r"^Settings#1\.put_AreDefaultContextMenusEnabled FALSE$"):
            self.assertLess(first(setup), navigate, setup)
        served = first(r"^event WebResourceRequested " + re.escape(PAGE) + " answered 200 OK headers=Content-Type: text/html")
        self.assertLess(navigate, served)
        self.assertLess(served, first(r"^event ContentLoading " + re.escape(PAGE) + " handlers=1$"))
        self.assertIn("Settings#1.put_IsZoomControlEnabled FALSE", log)
        with open(os.path.join(PAGE_DIST, "index.html"), "rb") as f:
            self.assertEqual(runtime.body(int(log[served].rsplit("body=", 1)[1])), f.read())
        # The window is on the screen, and so is its page.
        self.assertEqual(visibility(log)[-1], "TRUE")

    def test_03_the_page_requests_its_assets(self):
        runtime = self.runtime
        script = next(name for name in os.listdir(os.path.join(PAGE_DIST, "assets")) if name.endswith(".js"))
        cases = [
            (LOCAL + "/assets/" + script, r"200 OK headers=Content-Type: \S*javascript"),
            # A route of the page: its fallback chain ends at the page document.
            (LOCAL + "/settings", r"200 OK headers=Content-Type: text/html"),
            (LOCAL + "/", r"200 OK headers=Content-Type: text/html"),
        ]
        for uri, answer in cases:
            with self.subTest(uri=uri):
                lines = runtime.run("request", uri)
                self.assertTrue(any(re.match(r"^event WebResourceRequested " + re.escape(uri) + " answered " + answer,
                                             line) for line in lines), "\n".join(lines))

    def test_04_the_page_calls_are_checked_and_answered(self):
        runtime = self.runtime
        mark = runtime.mark()
        for source, top, text in MESSAGES:
            runtime.run("message", source, top, text)
        # Anything but a string is no call.
        runtime.run("message-json", PAGE, 1, json.dumps({"id": 15, "cmd": "plugin:window|title"}))
        got = wait_until("every reply", lambda: (lambda r: r if len(r) >= len(REPLIES) else None)(
            replies(runtime.since(mark))))
        for call_id, expected in REPLIES.items():
            self.assertEqual(got.get(call_id), (expected, PAGE), f"call {call_id}")
        self.assertEqual(set(got), set(REPLIES), "a call that must reach no one was answered")

    def test_05_events_reach_the_page_in_order_and_end_with_its_document(self):
        runtime = self.runtime
        mark = runtime.mark()
        runtime.run("message", PAGE, 1, call(20, "plugin:event|listen", {"event": "order", "handler": 1}))
        for n in (1, 2, 3):
            runtime.run("message", PAGE, 1, call(20 + n, "plugin:event|emit", {"event": "order", "payload": n}))
        wait_until("three events", lambda: len(event_payloads(runtime.since(mark))) == 3)
        self.assertEqual(event_payloads(runtime.since(mark)), [1, 2, 3])
        # A new document (the page reloads) has none of the old one's listeners: what it hears
        # after listening anew is its own.
        runtime.run("navigate", PAGE, 0, "reload")
        mark = runtime.mark()
        runtime.run("message", PAGE, 1, call(30, "plugin:event|emit", {"event": "order", "payload": 4}))
        runtime.run("message", PAGE, 1, call(31, "plugin:event|listen", {"event": "order", "handler": 2}))
        runtime.run("message", PAGE, 1, call(32, "plugin:event|emit", {"event": "order", "payload": 5}))
        wait_until("the new document's event", lambda: 5 in event_payloads(runtime.since(mark)))
        self.assertEqual(event_payloads(runtime.since(mark)), [5])

    def test_06_a_new_window_is_never_opened(self):
        lines = self.runtime.run("new-window", "https://example.com/", 0)
        self.assertIn("event NewWindowRequested https://example.com/ => handled by the client", lines)

    def test_06a_every_request_of_the_local_origin_is_answered(self):
        runtime = self.runtime
        # (what fails in the runtime, the request, the answer the page gets)
        cases = [
            ("get_Uri", LOCAL + "/assets/x.js", r"500 Internal Server Error"),
            ("get_Request", LOCAL + "/assets/x.js", r"500 Internal Server Error"),
            ("CreateWebResourceResponse 200", PAGE, r"500 Internal Server Error"),
            ("put_Response", PAGE, r"500 Internal Server Error"),
        ]
        for failing, uri, answer in cases:
            with self.subTest(failing=failing):
                runtime.run("fail", failing, 1)
                lines = runtime.run("request", uri)
                self.assertTrue(any(re.match(r"^event WebResourceRequested " + re.escape(uri) + " answered " + answer,
                                             line) for line in lines), "\n".join(lines))

    def test_06b_the_page_stays_whatever_it_navigates_to(self):
        runtime = self.runtime
        # (command, the outcome in the log)
        cases = [
            (("navigate", "https://example.com/", 0, "link"), "cancelled"),
            (("navigate", "https://example.com/form", 1, "form"), "cancelled"),
            (("navigate", "http://tovi.localhost.example.com/", 0, "link"), "cancelled"),
            (("navigate", "mailto:someone@example.com", 0, "link"), "cancelled"),
            (("frame-navigate", "https://example.com/frame", 0), "cancelled"),
            (("navigate", PAGE, 0, "reload"), "goes on"),
        ]
        for command, outcome in cases:
            with self.subTest(command=command):
                lines = runtime.run(*command)
                event = "FrameNavigationStarting" if command[0] == "frame-navigate" else "NavigationStarting"
                self.assertIn(f"event {event} {command[1]} handlers=1 => {outcome}", lines)
        # Whatever is dragged onto the window is refused by the view itself.
        self.assertIn("drop https://example.com/ refused by the view", runtime.run("drop", "https://example.com/"))

    def test_06c_only_the_local_document_hears_the_core(self):
        runtime = self.runtime
        mark = runtime.mark()
        runtime.run("document", "https://example.com/")
        runtime.run("message", "https://example.com/", 1, call(40, "plugin:window|title"))
        runtime.run("document", PAGE)
        runtime.run("message", PAGE, 1, call(41, "plugin:window|title"))
        got = wait_until("the local document's answer", lambda: (lambda r: r if 41 in r else None)(
            replies(runtime.since(mark))))
        self.assertNotIn(40, got, "an answer went to another origin's document")

    def test_06d_a_dead_web_process_brings_the_page_back(self):
        runtime = self.runtime
        # The runtime brings back its helpers by itself: the page stays as it is.
        for kind in ("gpu-process-exited", "utility-process-exited", "frame-render-process-exited"):
            with self.subTest(kind=kind):
                lines = runtime.run("process-failed", kind)
                self.assertFalse([line for line in lines if re.match(r"^View#\d+\.Navigate ", line)], kind)
        mark = runtime.mark()
        runtime.run("process-failed", "render-process-exited")
        runtime.wait_for("the page loaded again", r"^event NavigationCompleted " + re.escape(PAGE) + " success", mark)
        # The browser process: a new environment and controller for the same window, set up as the first.
        mark = runtime.mark()
        runtime.run("process-failed", "browser-process-exited")
        runtime.wait_for("the page in a new view", r"^event NavigationCompleted " + re.escape(PAGE) + " success", mark)
        lines = runtime.since(mark)
        self.assertIn("Controller#1.Close", lines)
        for made in (r"^CreateCoreWebView2EnvironmentWithOptions ", r"^View#2\.AddWebResourceRequestedFilter ",
                     r"^View#2\.AddScriptToExecuteOnDocumentCreated .*tovi:invoke",
                     r"^Settings#2\.put_AreDefaultContextMenusEnabled FALSE$", r"^Controller#2\.put_AllowExternalDrop FALSE$",
                     r"^View#2\.Navigate " + re.escape(PAGE) + "$"):
            self.assertTrue(any(re.match(made, line, re.S) for line in lines), made)
        # The page's calls are answered by the new view.
        mark = runtime.mark()
        runtime.run("message", PAGE, 1, call(50, "plugin:window|title"))
        wait_until("the answer", lambda: 50 in replies(runtime.since(mark)))

    def test_07_hidden_the_view_stops_rendering_and_shown_it_renders_again(self):
        runtime = self.runtime
        window = self.main_window()
        icon = wait_until("the tray icon", tray_icon)
        mark = runtime.mark()
        # The page asks to close its window: it goes to the tray.
        runtime.run("close-request")
        wait_until("the window to hide", lambda: not mapped(window["id"]))
        self.assertFalse(self.client.ended())
        wait_until("the view told it is hidden", lambda: visibility(runtime.since(mark))[-1:] == ["FALSE"])
        mark = runtime.mark()
        click_tray_until("the window to come back", 1, lambda: mapped(window["id"]))
        wait_until("the view told it is shown", lambda: visibility(runtime.since(mark))[-1:] == ["TRUE"])

    def test_08_a_moved_window_tells_its_view(self):
        runtime = self.runtime
        window = self.main_window()
        mark = runtime.mark()
        subprocess.run(["xdotool", "windowmove", "--sync", window["id"], "200", "150"], check=False)
        runtime.wait_for("the view told of the move", r"^Controller#\d+\.NotifyParentWindowPositionChanged$", mark)

    def test_09_a_second_start_hands_over_to_the_first_and_ends(self):
        window = self.main_window()
        subprocess.run([CLOSE_WINDOW, window["id"]], check=True)
        wait_until("the window to hide", lambda: not mapped(window["id"]))
        own = Runtime()
        second = Program("tovi.exe", own.env(), folder=STANDIN_BIN)
        try:
            self.assertEqual(second.wait(START_TIMEOUT), 0)
            self.assertFalse(any(line.startswith("CreateCoreWebView2Environment") for line in own.lines()),
                             "the second start made a web view of its own")
        finally:
            second.stop()
            own.remove()
        wait_until("the first window to come back", lambda: mapped(window["id"]))
        self.assertFalse(self.client.ended())

    def test_10_the_tray_menu_quits(self):
        before = {w["id"] for w in x_windows()}
        menu = click_tray_until("the tray menu", 3, lambda: next(
            (w for w in x_windows() if w["cls"] == "tovi.exe" and w["id"] not in before and w["h"] > 10
             and mapped(w["id"])), None))
        # Two items, "显示" above "退出".
        click(menu["x"] + menu["w"] // 2, menu["y"] + menu["h"] * 3 // 4)
        self.assertEqual(self.client.wait(), 0)

    # The window goes down with the message loop, and with it the view and what it holds.
    def test_11_the_client_that_quit_gave_back_every_reference_to_the_runtime(self):
        self.assertTrue(self.client.ended())
        self.assertEqual(self.runtime.lines()[-1], "exit alive: none")


if __name__ == "__main__":
    unittest.main(verbosity=2)
