// The tray icon builder: the back end makes the icon, the application keeps it.
#include "desktop/tray.hpp"

#include "desktop/app.hpp"
#include "desktop/app_backend.hpp"

namespace tovi::desktop {

std::shared_ptr<AppHandle> TrayIcon::app_handle() const { return app_->handle(); }

// Each setter stores into spec_ and returns the builder for chaining; nothing reaches the back end
// until build.
TrayIconBuilder& TrayIconBuilder::icon(const WindowIcon& icon) {
  spec_.icon = icon;
  return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(TrayMenu menu) {
  spec_.menu = std::move(menu);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
  spec_.menu_on_left_click = on;
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
  spec_.menu_handler = std::move(handler);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
  spec_.icon_handler = std::move(handler);
  return *this;
}

// A duplicate id is refused before the back end is asked. spec_ is moved into create_tray, so the
// builder is spent after one build. A back-end error is passed on unchanged; on success the app
// keeps the icon and returns a pointer to it.
Expected<TrayIcon*, std::string> TrayIconBuilder::build(DesktopApp& app) {
  if (app.tray(spec_.id) != nullptr) return unexpected("a tray icon with id " + spec_.id + " exists already");
  auto tray = app.backend().create_tray(std::move(spec_));
  if (!tray) return unexpected(std::move(tray.error()));
  return app.add_tray(std::move(*tray));
}

}  // namespace tovi::desktop
