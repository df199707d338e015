// Tray icons of the desktop layer: an icon in the notification area with a menu, reporting pointer
// events and menu choices to the application's handlers. On X11 the icon is a GtkStatusIcon, shown
// by an XEmbed system tray.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/config.hpp"
#include "handle/app_handle.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class DesktopApp;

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

// What one button event of the icon means: none for buttons beyond the middle one and for triple
// clicks; a double click is reported once, on its second press.
std::optional<TrayIconEvent> tray_event_from_button(const std::string& tray_id, const GdkEventButton& event);

// Whether the event opens the icon's menu: a right-button release, or a left-button release when the
// menu is set to open on a left click. Presses never do.
bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click);

class TrayIcon;
using MenuEventHandler = std::function<void(const std::shared_ptr<AppHandle>&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;

class TrayIcon {
 public:
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }
  std::shared_ptr<AppHandle> app_handle() const;
  // Whether a system tray shows the icon right now.
  bool is_embedded() const;

 private:
  friend class TrayIconBuilder;
  TrayIcon() = default;
  void on_button(GdkEventButton* event);
  void on_menu_item(const std::string& id);

  DesktopApp* app_ = nullptr;
  std::string id_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool menu_on_left_click_ = true;
  MenuEventHandler menu_handler_;
  TrayIconEventHandler icon_handler_;
  std::vector<std::unique_ptr<std::pair<TrayIcon*, std::string>>> item_slots_;
  unsigned embed_check_ = 0;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id) : id_(std::move(id)) {}

  // The pixels are copied.
  TrayIconBuilder& icon(const WindowIcon& icon);
  TrayIconBuilder& menu(TrayMenu menu);
  // On by default: a left click opens the menu too.
  TrayIconBuilder& show_menu_on_left_click(bool on);
  TrayIconBuilder& on_menu_event(MenuEventHandler handler);
  TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

  // Main thread. The application keeps the icon until it ends.
  Expected<TrayIcon*, std::string> build(DesktopApp& app);

 private:
  std::string id_;
  std::optional<WindowIcon> icon_;
  std::optional<TrayMenu> menu_;
  bool menu_on_left_click_ = true;
  MenuEventHandler menu_handler_;
  TrayIconEventHandler icon_handler_;
};

}  // namespace tovi::desktop
