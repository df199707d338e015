// The link opener's open_url command.
#include "desktop/opener.hpp"

#include <fmt/format.h>

#include "desktop/app.hpp"
#include "desktop/command_args.hpp"

namespace tovi::desktop {

void Opener::on_webview_created(DesktopApp&, Window& window) { install_link_opener(window); }

bool Opener::handle_command(DesktopApp& app, Window&, const CommandName& name, Invocation& call) {
  if (name.command != "open_url") return false;
  CommandArgs args(call);
  auto url = args.required<std::string>("url");
  if (!url) return true;
  if (!app.config().grant.url_allowed(*url)) {
    call.reject(fmt::format("Not allowed to open url {}", *url));
    return true;
  }
  if (auto opened = open_with_default_handler(*url); !opened) {
    call.reject(opened.error());
    return true;
  }
  call.resolve("null");
  return true;
}

}  // namespace tovi::desktop
