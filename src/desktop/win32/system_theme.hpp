// The title bar of the client's windows follows the system's light or dark setting for apps, from
// the window's creation on and whenever the setting changes.
#pragma once

#include <windows.h>

#include <string>

#include "util/expected.hpp"

namespace tovi::desktop::win32 {

class Win32Window;

// A dark or a light title bar for `window`, as the system's setting for apps is now.
void follow_system_theme(Win32Window& window);

// On the main thread: a hidden top-level window (only those hear WM_SETTINGCHANGE) that brings the
// title bar of every window of this thread along when the setting changes.
Expected<void, std::string> start_system_theme_listener();

}  // namespace tovi::desktop::win32
