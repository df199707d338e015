// The window "main" is never closed while the client runs: a close request hides it with a toast
// (minimizes it, without one, while nothing shows the tray icon), and the tray and a later launch
// bring it back through show_main_window.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window.hpp"
#include "handle/app_handle.hpp"

namespace tovi::app {

inline constexpr std::string_view kCloseToTrayText =
    "程序已最小化到托盘，仍在后台运行。如需完全退出，请右键点击托盘图标并选择「退出」。";

// A close request of any window: cancelled, the window hidden, the close-to-tray toast raised, every
// time; while no notification area shows the tray icon, the window is minimized instead and no toast
// is raised. Other events change nothing.
void handle_window_event(desktop::Window& window, desktop::WindowEvent& event);

// Unminimizes, shows and focuses the window "main"; a missing window or a failed step is dropped.
void show_main_window(const std::shared_ptr<AppHandle>& app);

// A later launch of the program: its arguments and working directory are ignored.
void on_second_instance(const std::shared_ptr<AppHandle>& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace tovi::app
