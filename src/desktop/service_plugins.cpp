// Process control: the page's restart request.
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

}  // namespace tovi::desktop
