// The page guard plugin: keeps browser behaviour out of the page. A script in every document
// cancels the default action of the blocked key combinations and pointer events (never their
// propagation), and the web view's own context menu is switched off.
#pragma once

#include <string>

#include "desktop/plugin.hpp"

namespace tovi::desktop {

// One bit per block: find, caret browsing, developer tools, downloads, Shift+Tab, reload, page
// source, open file, print, context menu.
inline constexpr unsigned kAllPageBlocks = 1023;

// The guard script for a block set: a table of lower-cased key values with their exact modifier
// sets (Alt 1, Ctrl 2, Meta 4, Shift 8) and the list of blocked pointer events.
std::string page_guard_script(unsigned blocks);

class PageGuard final : public Plugin {
 public:
  explicit PageGuard(unsigned blocks = kAllPageBlocks) : blocks_(blocks) {}
  std::string_view name() const override { return "page-guard"; }
  void on_webview_created(DesktopApp& app, Window& window) override;

 private:
  unsigned blocks_;
};

}  // namespace tovi::desktop
