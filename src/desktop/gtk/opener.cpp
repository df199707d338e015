// The link opener's click script and its open_url command.
#include "desktop/opener.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include "desktop/app.hpp"
#include "desktop/command_args.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/window.hpp"

namespace tovi::desktop {

namespace {

// Runs in the bridge world of the top frame, so it can reach the handler without the page.
constexpr const char* kOpenerScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovi;
  if (!handler) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    const link = path.find((el) => el && (el.tagName === 'A' || el.tagName === 'AREA'));
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    handler.postMessage(JSON.stringify({
      id: -1, cmd: 'plugin:opener|open_url', origin: location.origin, args: JSON.stringify({ url: url.href }),
    })).catch(() => {});
  });
})();)JS";

}  // namespace

void Opener::on_webview_created(DesktopApp&, Window& window) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      gtk::kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(gtk::web_window(window).content_manager(), script);
  webkit_user_script_unref(script);
}

bool Opener::handle_command(DesktopApp& app, Window&, const CommandName& name, Invocation& call) {
  if (name.command != "open_url") return false;
  CommandArgs args(call);
  auto url = args.required<std::string>("url");
  if (!url) return true;
  if (!app.config().grant.url_allowed(*url)) {
    call.reject(fmt::format("Not allowed to open url {}", *url));
    return true;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    call.reject(text);
    return true;
  }
  call.resolve("null");
  return true;
}

}  // namespace tovi::desktop
