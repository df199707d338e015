// Tray icons of the desktop layer: an icon in the notification area with a menu, reporting pointer
// events and menu choices to the application's handlers. Where a StatusNotifierItem host runs the
// icon is shown through it; otherwise, on X11, it is a GtkStatusIcon for an XEmbed system tray.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/config.hpp"
#include "desktop/tray_model.hpp"
#include "handle/app_handle.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class DesktopApp;
namespace gtk {
class StatusNotifierItem;
}

// What one button event of the icon means: none for buttons beyond the middle one and for triple
// clicks; a double click is reported once, on its second press.
std::optional<TrayIconEvent> tray_event_from_button(const std::string& tray_id, const GdkEventButton& event);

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
  // Where the icon is shown right now; Nowhere when nothing shows it.
  TrayHost host() const;

 private:
  friend class TrayIconBuilder;
  TrayIcon() = default;
  void on_button(GdkEventButton* event);
  // The handler first, then the menu when the event opens it.
  void on_pointer(const TrayIconEvent& event, GdkEvent* trigger);
  void on_menu_item(const std::string& id);
  // The GtkStatusIcon exists only while no StatusNotifierItem host shows the icon, once it is known
  // whether one does.
  void on_host_change();
  void create_status_icon();
  void drop_status_icon();

  DesktopApp* app_ = nullptr;
  std::string id_;
  bool x11_ = false;             // where XEmbed trays exist and a menu can open at the pointer
  GdkPixbuf* pixbuf_ = nullptr;  // the GtkStatusIcon's image
  GtkStatusIcon* icon_ = nullptr;
  std::unique_ptr<gtk::StatusNotifierItem> status_notifier_;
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
