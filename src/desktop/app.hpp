// The application builder and the running application of the desktop layer: plugins, the command
// handler, managed states, the window-event handler and the setup step go in; build() initialises
// the back end's event loop (src/desktop/app_backend.hpp) and the plugins; run() creates the
// configured windows, calls the setup step once and runs the event loop until an exit request.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/channel.hpp"
#include "desktop/config.hpp"
#include "desktop/events.hpp"
#include "desktop/plugin.hpp"
#include "desktop/resources.hpp"
#include "desktop/tray.hpp"
#include "desktop/window.hpp"
#include "handle/app_handle.hpp"
#include "handle/invocation.hpp"

namespace tovi::desktop {

class AppBackend;
class DesktopAppHandle;
class DesktopApp;

// The application's command handler: true when it took the call.
using AppCommandHandler = std::function<bool(const std::shared_ptr<AppHandle>&, Invocation&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
// Runs once on the main thread after the loop started and the configured windows exist.
using SetupHook = std::function<Expected<void, std::string>(DesktopApp&)>;

// A framework command body: answers through the invocation (now or later).
using FrameworkCommand = std::function<void(DesktopApp&, Window&, Invocation&)>;

class DesktopApp {
 public:
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  const GeneratedConfig& config() const { return config_; }
  // The toolkit's side, for the framework's own builders.
  AppBackend& backend() { return *backend_; }
  std::shared_ptr<AppHandle> handle() const;
  Window* window(std::string_view label);
  // Tray icons stay until the application ends; add_tray hands back the one it keeps.
  TrayIcon* add_tray(std::unique_ptr<TrayIcon> tray);
  TrayIcon* tray(std::string_view id);
  EventHub& events() { return *events_; }
  ResourceTable& resources() { return resources_; }
  const std::vector<std::string>& args() const { return args_; }
  bool automation() const { return automation_; }
  template <class P>
  P* plugin() {
    for (auto& p : plugins_) {
      if (auto* hit = dynamic_cast<P*>(p.get())) return hit;
    }
    return nullptr;
  }

  // The page's progress channel `id` in the labelled window; messages may be sent from any thread.
  std::shared_ptr<Channel> channel(std::string window_label, unsigned long id);

  // Runs the event loop; returns the exit code that was requested.
  int run();
  // Any thread: ends the event loop with `code` (or, when no loop runs, the process directly).
  void exit(int code);
  // Main thread: plugins' exit hooks, then a fresh process of the same program, then exit 0.
  Expected<void, std::string> restart();
  // Plugins' exit hooks (single instance gives up its address); idempotent.
  void run_exit_hooks();

  // A page call, on the main thread.
  void dispatch(Window& window, Invocation call);
  // From the back end, on the main thread: an event of a window for the application's handler; a
  // window gone (its page's subscriptions end with it, and the last one ends the application).
  void window_event(Window& window, WindowEvent& event);
  // From the back end, on the main thread: the window's top frame begins a new document; the old
  // one's subscriptions and channels end.
  void document_started(Window& window);
  void window_destroyed(Window& window);
  // Main thread, once the loop runs: a window or the setup step failed. The fatal message
  // "Failed to setup app: {}" goes to the user (report_setup_failure), and the process ends with 101.
  [[noreturn]] void fail_setup(const std::string& error);

 private:
  friend class AppBuilder;
  DesktopApp() = default;
  void create_windows();
  Expected<Window*, std::string> create_window(const WindowConfig& config);

  // Declared first, so destroyed last: windows and trays go before the toolkit that made them.
  std::unique_ptr<AppBackend> backend_;
  GeneratedConfig config_{};
  std::shared_ptr<DesktopAppHandle> handle_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  AppCommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  SetupHook setup_;
  std::map<std::string, FrameworkCommand, std::less<>> framework_commands_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::vector<std::unique_ptr<Window>> closed_windows_;
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::unique_ptr<EventHub> events_;
  ResourceTable resources_;
  std::vector<std::string> args_;
  bool automation_ = false;
  bool exit_hooks_done_ = false;
  int exit_code_ = 0;
};

class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(AppCommandHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& setup(SetupHook hook);
  // The process's own command line (program first), read by automation and restart.
  AppBuilder& args(std::vector<std::string> args);
  // False when a state of that type is managed already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states().manage<T>(std::move(state));
  }

  // Starts the back end on the calling thread (the toolkit and its event loop), then initialises
  // the plugins in registration order. An error says what failed.
  Expected<std::unique_ptr<DesktopApp>, std::string> build(GeneratedConfig config);

 private:
  StateRegistry& states();
  std::unique_ptr<DesktopApp> app_;
};

// The framework's own command families (app, event, resources, window, webview).
void register_framework_commands(std::map<std::string, FrameworkCommand, std::less<>>& table);

// The process's command line as the kernel recorded it.
std::vector<std::string> read_process_args();

}  // namespace tovi::desktop
