// The tray icon "main-tray": its menu ("show" brings the window back, "quit" ends the client with
// exit code 0) and its pointer events (only a left-button release brings the window back).
#pragma once

#include <memory>
#include <string_view>

#include "desktop/tray.hpp"
#include "handle/app_handle.hpp"

namespace tovi::app {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kShowItemId = "show";
inline constexpr std::string_view kQuitItemId = "quit";

// Ids are compared byte for byte; any other id does nothing.
void handle_tray_menu_event(const std::shared_ptr<AppHandle>& app, const desktop::MenuEvent& event);

// Everything but a left-button release (presses, double clicks, other buttons, pointer moves) does
// nothing here; the framework opens the menu on a right-button release.
void handle_tray_icon_event(desktop::TrayIcon& tray, const desktop::TrayIconEvent& event);

}  // namespace tovi::app
