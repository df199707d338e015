// A tray menu exported on a bus connection as a com.canonical.dbusmenu object: what a
// StatusNotifierItem host reads to draw the menu, and how it reports the user's choice.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/status_notifier_model.hpp"

namespace tovi::desktop::gtk {

class DbusMenuObject {
 public:
  // A chosen menu item, by its tray menu id; called after the host has its answer.
  using OnChoice = std::function<void(const std::string& item_id)>;

  // Main thread: calls arrive on the thread-default context of the caller. Null with the bus's
  // reason when `path` cannot be registered.
  static std::unique_ptr<DbusMenuObject> attach(GDBusConnection* bus, const std::string& path,
                                                std::vector<DbusMenuEntry> menu, OnChoice on_choice,
                                                std::string& error);
  ~DbusMenuObject();
  DbusMenuObject(const DbusMenuObject&) = delete;
  DbusMenuObject& operator=(const DbusMenuObject&) = delete;

 private:
  struct Calls;
  DbusMenuObject() = default;
  // Answers the host, then reports the chosen items in order.
  void answer_then_choose(GDBusMethodInvocation* invocation, GVariant* reply,
                          const std::vector<std::string>& chosen);

  GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  std::vector<DbusMenuEntry> menu_;
  OnChoice on_choice_;
};

}  // namespace tovi::desktop::gtk
