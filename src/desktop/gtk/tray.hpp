// Tray icons of the GTK back end. Where a StatusNotifierItem host runs the icon is shown through
// it; otherwise, on X11, it is a GtkStatusIcon for an XEmbed system tray.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/tray.hpp"

namespace tovi::desktop::gtk {

class StatusNotifierItem;

// What one button event of the icon means: none for buttons beyond the middle one and for triple
// clicks; a double click is reported once, on its second press.
std::optional<TrayIconEvent> tray_event_from_button(const std::string& tray_id, const GdkEventButton& event);

class Tray final : public TrayIcon {
 public:
  // Main thread.
  static Expected<std::unique_ptr<TrayIcon>, std::string> create(DesktopApp& app, TrayIconSpec spec);
  ~Tray() override;

  TrayHost host() const override;

 private:
  Tray(DesktopApp& app, std::string id);
  void on_button(GdkEventButton* event);
  // The handler first, then the menu when the event opens it.
  void on_pointer(const TrayIconEvent& event, GdkEvent* trigger);
  void on_menu_item(const std::string& id);
  // The GtkStatusIcon exists only while no StatusNotifierItem host shows the icon, once it is known
  // whether one does.
  void on_host_change();
  void create_status_icon();
  void drop_status_icon();

  bool x11_ = false;             // where XEmbed trays exist and a menu can open at the pointer
  GdkPixbuf* pixbuf_ = nullptr;  // the GtkStatusIcon's image
  GtkStatusIcon* icon_ = nullptr;
  std::unique_ptr<StatusNotifierItem> status_notifier_;
  GtkWidget* menu_ = nullptr;
  bool menu_on_left_click_ = true;
  MenuEventHandler menu_handler_;
  TrayIconEventHandler icon_handler_;
  std::vector<std::unique_ptr<std::pair<Tray*, std::string>>> item_slots_;
  unsigned embed_check_ = 0;
};

}  // namespace tovi::desktop::gtk
