// Tray menu choices and tray icon clicks.
#include "app/tray_handlers.hpp"

#include "app/window_handlers.hpp"

namespace tovi::app {

void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const desktop::MenuEvent& event) {
  if (event.id == kShowItemId) {
    show_main_window(app);
  } else if (event.id == kQuitItemId) {
    // No confirmation and no sign-out: the operator asked to end the client.
    app->exit(0);
  }
}

void handle_tray_icon_event(desktop::TrayIcon& tray, const desktop::TrayIconEvent& event) {
  if (event.kind == desktop::TrayIconEventKind::Click && event.button == desktop::MouseButton::Left &&
      event.button_state == desktop::MouseButtonState::Up) {
    show_main_window(tray.app_handle());
  }
}

}  // namespace tovi::app
