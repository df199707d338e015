#!/usr/bin/python3
"""A StatusNotifierItem watcher and host for end-to-end runs, on the session bus it inherits.

It owns org.kde.StatusNotifierWatcher, records the items that register, and acts for the test as a
host would: it reads an item's properties and menu, and calls the item's methods and menu events.
With --no-host the watcher reports no host until the command "host" registers one.

Standard output carries one JSON object a line: {"event": "ready"} once the watcher's name is
owned, {"event": "registered", "service": ..., "path": ...} for each registration and
{"event": "unregistered", "service": ...} when a registered item leaves the bus, {"event": "asked",
"host": ...} with each answer to whether a host is registered; every command
read from standard input ({"id": n, "cmd": ...}) gets one answer {"id": n, "ok": ...} with either
its result or "error". Commands: "host", "properties", "layout", "call" (with "method" and
"args" of the item's interface), "click" (with "label": a "clicked" event on that menu entry).
"""
import base64
import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""

WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


class Host:
    def __init__(self, with_host):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.host = with_host
        self.items = []  # (service, path), in order of registration
        self.watches = {}
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object(WATCHER_PATH, node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(
            self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
            lambda *_: say({"event": "ready"}), lambda *_: fail("the watcher's name is taken"))

    def on_call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item names its bus name, or only its object path on the caller's connection.
            if service.startswith("/"):
                name, path = sender, service
            else:
                name, path = service, "/StatusNotifierItem"
            if (name, path) not in self.items:
                self.items.append((name, path))
            if name not in self.watches:
                self.watches[name] = Gio.bus_watch_name_on_connection(
                    self.bus, name, Gio.BusNameWatcherFlags.NONE, None, self.on_item_gone)
            invocation.return_value(None)
            self.bus.emit_signal(None, WATCHER_PATH, WATCHER_IFACE, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (name + path,)))
            say({"event": "registered", "service": name, "path": path, "sender": sender})
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
            self.register_host()
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(self, _bus, _sender, _path, _iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [name + path for name, path in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            say({"event": "asked", "host": self.host})
            return GLib.Variant("b", self.host)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_item_gone(self, _bus, name):
        Gio.bus_unwatch_name(self.watches.pop(name))
        self.items = [item for item in self.items if item[0] != name]
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER_IFACE, "StatusNotifierItemUnregistered",
                             GLib.Variant("(s)", (name,)))
        say({"event": "unregistered", "service": name})

    def register_host(self):
        self.host = True
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER_IFACE, "StatusNotifierHostRegistered", None)

    def item(self):
        if not self.items:
            raise RuntimeError("no item is registered")
        return self.items[-1]

    def call(self, name, path, iface, method, args, signature):
        params = GLib.Variant(signature, tuple(args)) if signature else None
        reply = self.bus.call_sync(name, path, iface, method, params, None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def properties(self):
        name, path = self.item()
        (props,) = self.call(name, path, "org.freedesktop.DBus.Properties", "GetAll", [ITEM_IFACE], "(s)")
        props["IconPixmap"] = [
            {"width": w, "height": h, "argb": base64.b64encode(bytes(data)).decode()}
            for w, h, data in props["IconPixmap"]
        ]
        icon, pixmaps, title, text = props["ToolTip"]
        props["ToolTip"] = {"icon": icon, "pixmaps": len(pixmaps), "title": title, "text": text}
        for key in ("OverlayIconPixmap", "AttentionIconPixmap"):
            props[key] = len(props[key])
        return props

    def menu_path(self):
        name, path = self.item()
        (menu,) = self.call(name, path, "org.freedesktop.DBus.Properties", "Get", [ITEM_IFACE, "Menu"], "(ss)")
        return name, menu

    def layout(self):
        name, menu = self.menu_path()
        reply = self.call(name, menu, MENU_IFACE, "GetLayout", [0, -1, []], "(iias)")
        _revision, (root_id, root_props, children) = reply
        entries = [{"id": cid, **props, "children": len(grand)} for cid, props, grand in children]
        return {"root": {"id": root_id, **root_props}, "entries": entries}

    def click(self, label):
        name, menu = self.menu_path()
        matches = [e["id"] for e in self.layout()["entries"] if e.get("label") == label]
        if len(matches) != 1:
            raise RuntimeError(f"menu entry {label!r} found {len(matches)} times")
        self.call(name, menu, MENU_IFACE, "Event", [matches[0], "clicked", GLib.Variant("i", 0), 0], "(isvu)")
        return matches[0]

    def handle(self, request):
        cmd = request.get("cmd")
        if cmd == "host":
            self.register_host()
            return True
        if cmd == "properties":
            return self.properties()
        if cmd == "layout":
            return self.layout()
        if cmd == "call":
            name, path = self.item()
            method = request["method"]
            signature = {"Activate": "(ii)", "SecondaryActivate": "(ii)", "ContextMenu": "(ii)", "Scroll": "(is)"}
            self.call(name, path, ITEM_IFACE, method, request.get("args", []), signature[method])
            return True
        if cmd == "click":
            return self.click(request["label"])
        raise RuntimeError(f"unknown command {cmd!r}")


def say(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def fail(message):
    sys.stderr.write(f"sni_host: {message}\n")
    os._exit(1)


def main():
    host = Host(with_host="--no-host" not in sys.argv[1:])
    loop = GLib.MainLoop()
    stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())

    def on_input(channel, condition):
        if condition & (GLib.IOCondition.HUP | GLib.IOCondition.ERR):
            loop.quit()
            return False
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        request = json.loads(line)
        try:
            say({"id": request.get("id"), "ok": True, "result": host.handle(request)})
        except (GLib.Error, RuntimeError, KeyError) as e:
            say({"id": request.get("id"), "ok": False, "error": str(e)})
        return True

    GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
