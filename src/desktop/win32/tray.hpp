// The tray icon of the Win32 back end: an icon in the notification area (Shell_NotifyIconW) with
// the default window icon and the product name as its tip, owned by a hidden window that takes its
// callbacks, and shown again when Explorer restarts ("TaskbarCreated").
#pragma once

#include <memory>
#include <string>

#include "desktop/tray.hpp"

namespace tovi::desktop::win32 {

Expected<std::unique_ptr<TrayIcon>, std::string> create_notify_icon(DesktopApp& app, TrayIconSpec spec);

}  // namespace tovi::desktop::win32
