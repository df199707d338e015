// The link opener over WebKitGTK and GIO: the click script in the bridge's world, and the
// desktop's default handler for an address.
#include "desktop/opener.hpp"

#include <gio/gio.h>

#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/window.hpp"

namespace tovi::desktop {

namespace {

// Runs in the bridge world of the top frame, so it can reach the handler without the page.
constexpr const char* kPoster = R"JS((() => {
  if (location.origin !== 'tovi://localhost') return null;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovi;
  return handler ? (text) => { handler.postMessage(text).catch(() => {}); } : null;
})())JS";

}  // namespace

void install_link_opener(Window& window) {
  std::string text = link_opener_script(kPoster);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      gtk::kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(gtk::web_window(window).content_manager(), script);
  webkit_user_script_unref(script);
}

Expected<void, std::string> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return unexpected(std::move(text));
  }
  return {};
}

}  // namespace tovi::desktop
