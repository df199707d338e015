// A tray icon as a StatusNotifierItem on the session bus, with its menu exported through
// com.canonical.dbusmenu: the way desktops without an XEmbed tray (GNOME, KDE on Wayland and
// others) show icons. The item registers with org.kde.StatusNotifierWatcher whenever one is on
// the bus, and tells its owner when a host starts or stops showing it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/status_notifier_model.hpp"

namespace tovi::desktop::gtk {

class DbusMenuObject;

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void(StatusNotifierCall call, int x, int y)> on_call;
    std::function<void(const std::string& item_id)> on_menu_item;
    // shown() or settled() changed.
    std::function<void()> on_host_change;
  };

  // Main thread. Null when there is no session bus or the item cannot be put on it.
  static std::unique_ptr<StatusNotifierItem> start(StatusNotifierProperties properties,
                                                   std::vector<DbusMenuEntry> menu, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // A watcher took the item and reports a host that shows items.
  bool shown() const { return registered_ && host_; }
  // Whether it is known yet if a host shows the item (false only briefly after start).
  bool settled() const { return settled_; }

 private:
  struct Impl;
  StatusNotifierItem() = default;
  void set_state(bool registered, bool host);
  void register_with_watcher();
  void query_host();

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  StatusNotifierProperties properties_;
  std::unique_ptr<DbusMenuObject> menu_;
  Handlers handlers_;
  std::string bus_name_;
  unsigned item_registration_ = 0;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
  unsigned watcher_signals_ = 0;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
  unsigned long generation_ = 0;  // of the watcher's presence: answers from an earlier one are stale
  bool registered_ = false;
  bool host_ = false;
  bool settled_ = false;
};

}  // namespace tovi::desktop::gtk
