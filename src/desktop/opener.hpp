// The link opener plugin: a script in the page hands outward links (target "_blank", or Ctrl or
// Shift held) with an http, https, mailto or tel address to "plugin:opener|open_url", which opens
// an address inside the grant's URL scope with the system's default handler.
#pragma once

#include "desktop/plugin.hpp"

namespace tovi::desktop {

class Opener final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string_view family() const override { return "opener"; }
  void on_webview_created(DesktopApp& app, Window& window) override;
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

}  // namespace tovi::desktop
