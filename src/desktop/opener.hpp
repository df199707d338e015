// The link opener plugin: a script in the page hands outward links (target "_blank", or Ctrl or
// Shift held) with an http, https, mailto or tel address to "plugin:opener|open_url", which opens
// an address inside the grant's URL scope with the system's default handler.
#pragma once

#include <string>
#include <string_view>

#include "desktop/plugin.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class Opener final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string_view family() const override { return "opener"; }
  void on_webview_created(DesktopApp& app, Window& window) override;
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

// The click script, around `poster`: a JavaScript expression that gives a function posting a bridge
// message text to the core, or null where the document has no way to.
std::string link_opener_script(std::string_view poster);

// The back end's side (src/desktop/gtk/opener.cpp): the click script in a new web view, and the
// system's default handler for an address; the error says why it could not be opened.
void install_link_opener(Window& window);
Expected<void, std::string> open_with_default_handler(const std::string& url);

}  // namespace tovi::desktop
