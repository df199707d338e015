// The toolkit's side of the desktop application, one implementation per system
// (src/desktop/gtk/app_backend.cpp): the event loop, the web view context serving the local origin,
// the windows and the tray icons. The portable DesktopApp drives it; it hands page calls and window events
// back to the application (DesktopApp::dispatch, window_event, window_destroyed).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/config.hpp"
#include "desktop/tray.hpp"
#include "desktop/window.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

class DesktopApp;

class AppBackend {
 public:
  virtual ~AppBackend() = default;

  // Main thread: a window and its web view with the bridge in place; no page is loaded yet.
  virtual Expected<std::unique_ptr<Window>, std::string> create_window(const WindowConfig& config) = 0;
  // Main thread, after the plugins saw the new web view: the window's events reach the
  // application, its page loads, and it shows as configured.
  virtual void open_window(Window& window, const WindowConfig& config) = 0;
  // Main thread: a tray icon shown as the system allows.
  virtual Expected<std::unique_ptr<TrayIcon>, std::string> create_tray(TrayIconSpec spec) = 0;

  // Runs the event loop on the calling thread until quit().
  virtual void run() = 0;
  virtual bool running() const = 0;
  virtual void quit() = 0;
};

// First thing in the process, before other threads exist: process-wide settings the toolkit reads
// when it starts (environment variables).
void prepare_toolkit();

// Names the program after the application identifier once the toolkit has started (which would
// otherwise name it itself) and before it makes any window, so that the desktop matches the windows
// to the identifier's desktop entry (WM_CLASS on X11, the app id on Wayland).
void name_program(std::string_view identifier);

// Initialises the toolkit on the calling thread, which becomes the main thread, for `app` (its
// configuration and automation setting are read). An error says what failed.
Expected<std::unique_ptr<AppBackend>, std::string> start_backend(DesktopApp& app);

}  // namespace tovi::desktop
