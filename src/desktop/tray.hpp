// Tray icons of the desktop layer: an icon in the notification area with a menu, reporting pointer
// events and menu choices to the application's handlers. The back end shows it
// (src/desktop/gtk/tray.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/config.hpp"
#include "desktop/tray_model.hpp"
#include "handle/app_handle.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class DesktopApp;
class TrayIcon;

using MenuEventHandler = std::function<void(const std::shared_ptr<AppHandle>&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;

// What a tray icon is built from.
struct TrayIconSpec {
  std::string id;
  std::optional<WindowIcon> icon;
  std::optional<TrayMenu> menu;
  // A left click opens the menu too.
  bool menu_on_left_click = true;
  MenuEventHandler menu_handler;
  TrayIconEventHandler icon_handler;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }
  std::shared_ptr<AppHandle> app_handle() const;
  // Where the icon is shown right now; Nowhere when nothing shows it.
  virtual TrayHost host() const = 0;

 protected:
  TrayIcon(DesktopApp& app, std::string id) : app_(&app), id_(std::move(id)) {}
  DesktopApp& app() const { return *app_; }

 private:
  DesktopApp* app_;
  std::string id_;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id) { spec_.id = std::move(id); }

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
  TrayIconSpec spec_;
};

}  // namespace tovi::desktop
