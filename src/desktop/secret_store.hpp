// The remembered-password store of the sign-in view: passwords live in the desktop's secret
// service (libsecret), keyed by application identifier and account, never in the page's storage.
#pragma once

#include "desktop/plugin.hpp"

namespace tovi::desktop {

class SecretStore final : public Plugin {
 public:
  std::string_view name() const override { return "secret"; }
  std::string_view family() const override { return "secret"; }
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

}  // namespace tovi::desktop
