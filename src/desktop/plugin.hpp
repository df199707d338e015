// What a plugin of the desktop layer may hook into: initialisation during the build (in
// registration order), each new web view, its own family of page commands, and the process's end.
#pragma once

#include <string>
#include <string_view>

#include "desktop/grant.hpp"
#include "handle/invocation.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class DesktopApp;
class Window;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // The command family it answers ("opener" for "plugin:opener|open_url"); empty for none.
  virtual std::string_view family() const { return {}; }

  // During the build, on the main thread; an error ends start-up.
  virtual Expected<void, std::string> initialize(DesktopApp&) { return {}; }
  // A window's web view exists and has not loaded its page yet.
  virtual void on_webview_created(DesktopApp&, Window&) {}
  // A call of the plugin's family that passed the grant. False: not one of its commands.
  virtual bool handle_command(DesktopApp&, Window&, const CommandName&, Invocation&) { return false; }
  // The process is about to end or to be replaced by a restart.
  virtual void on_exit(DesktopApp&) {}
};

}  // namespace tovi::desktop
