// Process control and the updater's command entry.
#include "desktop/service_plugins.hpp"

#include "desktop/app.hpp"

namespace tovi::desktop {

bool ProcessControl::handle_command(DesktopApp& app, Window&, const CommandName& name, Invocation& call) {
  if (name.command != "restart") return false;
  if (auto ok = app.restart(); !ok) {
    call.reject(ok.error());
  } else {
    call.resolve("null");
  }
  return true;
}

Expected<void, std::string> Updater::initialize(DesktopApp& app) {
  settings_ = app.config().updater;
  return {};
}

bool Updater::handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) {
  if (name.command != "check" && name.command != "download" && name.command != "install" &&
      name.command != "download_and_install") {
    return false;
  }
  if (service_) return service_(app, window, name, call);
  call.reject("the update service is not available");
  return true;
}

}  // namespace tovi::desktop
