#!/usr/bin/python3
"""A window to drag from, as a file manager or a browser offers its items: each drag carries the
addresses given on the command line as text/uri-list (and the first as plain text). Prints
"ready" once the window is shown and "ended" when a drag is over."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uris = sys.argv[1:]
window = Gtk.Window(title="drag source")
window.set_default_size(200, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)

targets = Gtk.TargetList.new([])
targets.add_uri_targets(0)
targets.add_text_targets(1)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_set_target_list(targets)


def on_get(_widget, _context, data, info, _time):
    if info == 0:
        data.set_uris(uris)
    else:
        data.set_text(uris[0], -1)


box.connect("drag-data-get", on_get)
box.connect("drag-end", lambda *_: print("ended", flush=True))
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
