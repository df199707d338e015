// The toolkit-free rules of tray icons.
#include "desktop/tray_model.hpp"

#include <functional>
#include <set>

namespace tovi::desktop {

Expected<TrayMenu, std::string> TrayMenu::with_items(std::vector<MenuItem> items) {
  // Checks every item before building, so a failed call never yields a menu. On a repeated id, the
  // error names the second item carrying that id.
  std::set<std::string, std::less<>> seen;
  for (const auto& item : items) {
    if (item.id.empty()) return unexpected(std::string("menu item id must not be empty"));
    // `insert(...).second` is false when the id is already in the set.
    if (!seen.insert(item.id).second) return unexpected("duplicate menu item id: " + item.id);
  }
  TrayMenu menu;
  menu.items_ = std::move(items);
  return menu;
}

bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click) {
  // Presses, double clicks, and pointer enter, move and leave events never open the menu.
  if (event.kind != TrayIconEventKind::Click || event.button_state != MouseButtonState::Up) return false;
  return event.button == MouseButton::Right || (menu_on_left_click && event.button == MouseButton::Left);
}

TrayHost choose_tray_host(bool status_notifier_host, bool xembed_tray) {
  // The checks run in this order, so a StatusNotifierItem host is chosen even when an XEmbed tray
  // exists too.
  if (status_notifier_host) return TrayHost::StatusNotifier;
  if (xembed_tray) return TrayHost::XEmbed;
  return TrayHost::Nowhere;
}

}  // namespace tovi::desktop
