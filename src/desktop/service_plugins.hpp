// The small plugins: desktop notifications (registered, unused by the page) and process control
// (restart). The updater has its own file (updater_plugin.hpp).
#pragma once

#include "desktop/plugin.hpp"

namespace tovi::desktop {

class Notifications final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::string_view family() const override { return "notification"; }
};

class ProcessControl final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  std::string_view family() const override { return "process"; }
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

}  // namespace tovi::desktop
