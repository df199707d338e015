// The remembered-password store of the sign-in view: passwords live in the desktop's secret
// service, keyed by application identifier and account, never in the page's storage.
#pragma once

#include <string>

#include "desktop/plugin.hpp"

namespace tovi::desktop {

class SecretStore final : public Plugin {
 public:
  std::string_view name() const override { return "secret"; }
  std::string_view family() const override { return "secret"; }
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

// The back end's secret service (src/desktop/gtk/secret_store.cpp: libsecret). Each answers `call`
// once the service has: the password text or null; null; null. A failing service rejects it with
// its reason.
void lookup_remembered_password(const std::string& identifier, const std::string& account, Invocation call);
void store_remembered_password(const std::string& identifier, const std::string& account,
                               const std::string& password, Invocation call);
void clear_remembered_password(const std::string& identifier, const std::string& account, Invocation call);

}  // namespace tovi::desktop
