// Close-to-tray, window restore and the second-launch callback.
#include "app/window_handlers.hpp"

#include "app/tray_handlers.hpp"
#include "desktop/app.hpp"
#include "desktop/desktop_app_handle.hpp"
#include "notification/notification.hpp"

namespace tovi::app {

namespace {

// Whether a notification area shows the tray icon now, so that a hidden window can come back.
bool tray_shown(const std::shared_ptr<AppHandle>& app) {
  auto* handle = dynamic_cast<desktop::DesktopAppHandle*>(app.get());
  desktop::TrayIcon* tray = handle != nullptr ? handle->app().tray(kTrayId) : nullptr;
  return tray != nullptr && tray->host() != desktop::TrayHost::Nowhere;
}

}  // namespace

void handle_window_event(desktop::Window& window, desktop::WindowEvent& event) {
  if (event.kind != desktop::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  if (!tray_shown(window.app_handle())) {
    // Hidden, the window could only come back through a second launch: it stays on the task bar.
    (void)window.minimize();
    return;
  }
  (void)window.hide();
  if (auto app = window.app_handle()) notification::show_notification(*app, kCloseToTrayText);
}

void show_main_window(const std::shared_ptr<AppHandle>& app) {
  auto* handle = dynamic_cast<desktop::DesktopAppHandle*>(app.get());
  if (handle == nullptr) return;
  desktop::Window* window = handle->app().window("main");
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_second_instance(const std::shared_ptr<AppHandle>& app, const std::vector<std::string>&,
                        const std::string&) {
  show_main_window(app);
}

}  // namespace tovi::app
