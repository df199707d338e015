// What a tray icon is made of and reports, without any toolkit: its menu, its pointer and menu
// events, and which kind of notification area shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/expected.hpp"

namespace tovi::desktop {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// The items of a tray menu, in order, without separators or submenus.
class TrayMenu {
 public:
  // Refuses an empty or repeated id ("menu item id must not be empty", "duplicate menu item id: {}"):
  // a menu event could not tell those items apart.
  static Expected<TrayMenu, std::string> with_items(std::vector<MenuItem> items);
  const std::vector<MenuItem>& items() const { return items_; }

 private:
  std::vector<MenuItem> items_;
};

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  std::string id;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;  // clicks only
  double x = 0, y = 0;                                   // pointer, screen coordinates
};

struct MenuEvent {
  std::string id;
};

// Whether the event opens the icon's menu: a right-button release, or a left-button release when the
// menu is set to open on a left click. Presses never do.
bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click);

// Where the icon is shown: through a StatusNotifierItem host, in an XEmbed system tray, in the
// Windows notification area, or nowhere.
enum class TrayHost { StatusNotifier, XEmbed, NotificationArea, Nowhere };

// A StatusNotifierItem host wins: where both exist the XEmbed tray is usually a proxy that would
// show the icon a second time.
TrayHost choose_tray_host(bool status_notifier_host, bool xembed_tray);

}  // namespace tovi::desktop
