// Desktop notifications: on Linux freedesktop notifications through libnotify, attributed to the
// application identifier through the "desktop-entry" hint; on Windows toasts attributed to the
// identifier as application user model id.
#pragma once

#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::platform {

// One notification with `title` and `body`; everything else keeps the server's defaults. Callable
// from any thread; blocks until the notification server (Windows: the toast notifier) has answered.
// The error is the server's or the bus's own text (Windows: the failing step and its HRESULT).
Expected<void, std::string> show_desktop_notification(std::string_view identifier, std::string_view title,
                                                      std::string_view body);

}  // namespace tovi::platform
