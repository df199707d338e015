#!/usr/bin/env python3
"""The Windows client leaves nothing behind when it ends: under Wine on a virtual display, with an
XEmbed tray (trayer), the tray menu's "退出" ends the client and its icon leaves the tray with it.

Wine takes an icon out of the tray itself once the window that added it is destroyed or its process
ends, so the client (a test build) is held at the end of its message loop, before its windows go,
until the test has looked (TOVI_TEST_HOLD_EXIT): an icon gone by then is one the client deleted.

Same environment as window_test.py, whose session and helpers it uses; a Wine prefix of its own.
"""
import os
import unittest

import window_test as wt

# The real program, over the stand-in for the WebView2 runtime that Wine lacks.
CLIENT = "tovi.exe"


class CleanExit(unittest.TestCase):
    # The window test's session: a Wine prefix with a display, and trayer.
    setUpClass = classmethod(wt.WindowsClientWindow.setUpClass.__func__)
    tearDownClass = classmethod(wt.WindowsClientWindow.tearDownClass.__func__)

    def test_after_quit_from_the_tray_menu_no_icon_remains_in_the_tray(self):
        runtime = wt.Runtime()
        go_on = os.path.join(runtime.dir, "go-on")
        client = wt.Program(CLIENT, dict(runtime.env(), TOVI_TEST_HOLD_EXIT="Z:" + go_on), folder=wt.STANDIN_BIN)
        try:
            icon = wt.wait_until("the tray icon", wt.tray_icon, wt.START_TIMEOUT)
            before = {w["id"] for w in wt.x_windows()}
            wt.click_centre(icon, 3)
            menu = wt.wait_until("the tray menu", lambda: next(
                (w for w in wt.x_windows() if w["cls"] == CLIENT and w["id"] not in before and w["h"] > 10
                 and wt.mapped(w["id"])), None))
            # "退出", the lower of the two items; the pointer stays there, off the tray.
            wt.click(menu["x"] + menu["w"] // 2, menu["y"] + menu["h"] * 3 // 4)
            # Left behind, an icon would stay until the pointer passed over it.
            wt.wait_until("the icon to leave the tray", lambda: wt.tray_icon() is None)
            self.assertFalse(client.ended(), "the client ended before its end was held")
            open(go_on, "w").close()
            self.assertEqual(client.wait(), 0)
        finally:
            client.stop()
            runtime.remove()


if __name__ == "__main__":
    unittest.main(verbosity=2)
