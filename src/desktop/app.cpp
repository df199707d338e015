// Building and running the desktop application: the back end's event loop and windows, the
// plugins, the command route (grant, framework commands, plugins, application handler).
#include "desktop/app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/app_backend.hpp"
#include "desktop/desktop_app_handle.hpp"
#include "desktop/fatal.hpp"
#include "desktop/main_thread.hpp"
#include "lifetime/end_process.hpp"
#include "platform/install.hpp"

namespace tovi::desktop {

// ---- builder ---------------------------------------------------------------------------------

AppBuilder::AppBuilder() : app_(new DesktopApp()) { app_->handle_ = std::make_shared<DesktopAppHandle>(); }

// The registry belongs to the handle made in the constructor, so manage() works before build()
// runs.
StateRegistry& AppBuilder::states() { return app_->handle_->states(); }

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  app_->plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(AppCommandHandler handler) {
  app_->command_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  app_->window_event_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  app_->setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::args(std::vector<std::string> args) {
  app_->args_ = std::move(args);
  return *this;
}

// The handle is attached before the back end starts, and the hub and framework commands exist
// before any plugin initialises.
Expected<std::unique_ptr<DesktopApp>, std::string> AppBuilder::build(GeneratedConfig config) {
  DesktopApp& app = *app_;
  app.config_ = std::move(config);
  app.handle_->attach(
      &app, AppIdentity{app.config_.product_name, app.config_.identifier, app.config_.version.to_string()});
#ifdef TOVI_AUTOMATION
  for (const auto& a : app.args_) app.automation_ = app.automation_ || a == "--automation";
#endif

  auto backend = start_backend(app);
  if (!backend) return unexpected(std::move(backend.error()));
  name_program(app.config_.identifier);
  app.backend_ = std::move(*backend);
  // Capturing &app stays valid after the return below, which moves only the owning pointer.
  app.events_ = std::make_unique<EventHub>([&app](const std::string& label, const std::string& script) {
    if (Window* w = app.window(label)) w->eval_in_bridge(script);
  });
  register_framework_commands(app.framework_commands_);

  // Plugins initialise in registration order; the first failure ends the build with that plugin's
  // name and error.
  for (auto& plugin : app.plugins_) {
    if (auto ok = plugin->initialize(app); !ok) {
      return unexpected(fmt::format("plugin {} failed to initialize: {}", plugin->name(), ok.error()));
    }
  }
  return std::move(app_);
}

// ---- running ---------------------------------------------------------------------------------

DesktopApp::~DesktopApp() = default;

std::shared_ptr<AppHandle> DesktopApp::handle() const { return handle_; }

Window* DesktopApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The pointer stays valid: the vector holds unique pointers, so growing it moves only those.
TrayIcon* DesktopApp::add_tray(std::unique_ptr<TrayIcon> tray) {
  trays_.push_back(std::move(tray));
  return trays_.back().get();
}

TrayIcon* DesktopApp::tray(std::string_view id) {
  for (auto& t : trays_) {
    if (t->id() == id) return t.get();
  }
  return nullptr;
}

std::shared_ptr<Channel> DesktopApp::channel(std::string window_label, unsigned long id) {
  // Made on the main thread while the calling document is the window's current one; its messages
  // go to that document alone.
  Window* made_in = window(window_label);
  // The document id is fixed now; with no window of that label it is 0.
  std::uint64_t document = made_in != nullptr ? made_in->document() : 0;
  return std::make_shared<Channel>(id, [this, label = std::move(window_label), document](std::string script) {
    // Evaluated on the main thread only while the window still exists and shows the same document;
    // after a reload or a close the message is dropped.
    post_to_main([this, label, document, script = std::move(script)] {
      if (Window* w = window(label); w != nullptr && w->document() == document) w->eval_in_bridge(script);
    });
  });
}

int DesktopApp::run() {
  // Posted, so the windows and the setup step run once backend_->run() has started the loop; a
  // failing setup ends the process with 101.
  post_to_main([this] {
    create_windows();
    if (setup_) {
      if (auto ok = setup_(*this); !ok) fail_setup("error encountered during setup hook: " + ok.error());
    }
  });
  backend_->run();
  // The code that exit() stored, or 0 if none was.
  run_exit_hooks();
  return exit_code_;
}

void DesktopApp::exit(int code) {
  // With a loop running, quit() lets run() return and run the hooks; without one, the hooks run
  // here and the process ends.
  post_to_main([this, code] {
    exit_code_ = code;
    if (backend_->running()) {
      backend_->quit();
    } else {
      run_exit_hooks();
      end_process(code);
    }
  });
}

void DesktopApp::run_exit_hooks() {
  // Each plugin's on_exit runs once, whichever caller comes first.
  if (exit_hooks_done_) return;
  exit_hooks_done_ = true;
  for (auto& plugin : plugins_) plugin->on_exit(*this);
}

Expected<void, std::string> DesktopApp::restart() {
  // After an update the program file is the new release: that is what starts.
  auto exe = platform::running_executable();
  if (!exe) return unexpected(std::move(exe.error()));
  // Example: args {"/old/app", "--automation"} become {<running executable>, "--automation"}; with
  // no args the new process gets the program path alone.
  std::vector<std::string> argv = args_.empty() ? std::vector<std::string>{exe->string()} : args_;
  argv[0] = exe->string();
  // The single-instance address must be free before the new process looks for it.
  run_exit_hooks();
  // The hooks already ran and are guarded, so exit does not repeat them; exit only posts, so this
  // returns before the loop ends.
  if (auto started = platform::start_successor(*exe, argv); !started) return started;
  exit(0);
  return {};
}

void DesktopApp::fail_setup(const std::string& error) {
  report_setup_failure(config_.product_name, fmt::format("Failed to setup app: {}", error));
  run_exit_hooks();
  end_process(101);
}

void DesktopApp::create_windows() {
  for (const auto& config : config_.windows) {
    if (!config.create) continue;
    // The first failure ends the process, so later windows are never made.
    if (auto w = create_window(config); !w) fail_setup(w.error());
  }
}

Expected<Window*, std::string> DesktopApp::create_window(const WindowConfig& config) {
  auto made = backend_->create_window(config);
  if (!made) return unexpected(std::move(made.error()));
  (*made)->set_app_handle(handle_);
  Window* window = made->get();
  // Registered before the plugins' hook and before opening, so lookups by label find the window
  // during both.
  windows_.emplace(config.label, std::move(*made));
  for (auto& plugin : plugins_) plugin->on_webview_created(*this, *window);
  backend_->open_window(*window, config);
  return window;
}

void DesktopApp::document_started(Window& window) {
  window.document_started();
  // The window learns of the new document first; then the hub drops what its label held.
  events().drop_window(window.label());
}

void DesktopApp::window_event(Window& window, WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(window, event);
}

void DesktopApp::window_destroyed(Window& window) {
  // The handler sees Destroyed while lookups still find the window; the object then moves to
  // closed_windows_, which keeps its address valid.
  WindowEvent event{WindowEventKind::Destroyed};
  window_event(window, event);
  events().drop_window(window.label());
  // Lookups no longer find it; the object stays for callbacks still in flight.
  if (auto it = windows_.find(window.label()); it != windows_.end()) {
    closed_windows_.push_back(std::move(it->second));
    windows_.erase(it);
  }
  // The last window gone ends the application, as a plain close does.
  if (windows_.empty()) exit(0);
}

void DesktopApp::dispatch(Window& window, Invocation call) {
  // The grant check comes first, on the command, its origin and the window label; a refusal
  // rejects the call with the check's text.
  if (auto refused = check_command(config_.grant, call.command, call.origin, window.label())) {
    call.reject(*refused);
    return;
  }
  CommandName name = CommandName::parse(call.command);
  // Framework names try the exact family|command table, then each plugin of that family in order
  // until one takes the call; other names go only to the application handler. Anything not taken
  // is rejected as not found.
  if (name.is_framework()) {
    if (auto it = framework_commands_.find(name.family + "|" + name.command);
        it != framework_commands_.end()) {
      it->second(*this, window, call);
      return;
    }
    for (auto& plugin : plugins_) {
      if (plugin->family() == name.family && plugin->handle_command(*this, window, name, call)) return;
    }
  } else if (command_handler_ && command_handler_(handle_, call)) {
    return;
  }
  call.reject(fmt::format("Command {} not found", call.command));
}

}  // namespace tovi::desktop
