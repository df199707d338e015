// The link opener's open_url command.
#include "desktop/opener.hpp"

#include <fmt/format.h>

#include "desktop/app.hpp"
#include "desktop/command_args.hpp"

namespace tovi::desktop {

// poster is pasted in as raw JavaScript, and a null poster makes the script do nothing; the
// doubled braces are fmt escapes. The window-level listener ignores clicks that are already
// cancelled, other buttons, and Meta or Alt clicks. composedPath finds an A or AREA element even
// inside shadow roots. A same-tab link clicked without Ctrl or Shift is left to the web view.
std::string link_opener_script(std::string_view poster) {
  return fmt::format(R"JS((() => {{
  const post = {};
  if (!post) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {{
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    const link = path.find((el) => el && (el.tagName === 'A' || el.tagName === 'AREA'));
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {{ url = new URL(link.href); }} catch (_) {{ return; }}
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    post(JSON.stringify({{
      id: -1, cmd: 'plugin:opener|open_url', origin: location.origin, args: JSON.stringify({{ url: url.href }}),
    }}));
  }});
}})();)JS",
                     poster);
}

void Opener::on_webview_created(DesktopApp&, Window& window) { install_link_opener(window); }

bool Opener::handle_command(DesktopApp& app, Window&, const CommandName& name, Invocation& call) {
  if (name.command != "open_url") return false;
  CommandArgs args(call);
  // A missing url argument still counts as handled, so true is returned.
  auto url = args.required<std::string>("url");
  if (!url) return true;
  // The grant's URL scope is checked here as well, because the scheme list runs in the page and
  // anything that can post a bridge message can reach this command.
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
