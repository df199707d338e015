// Building and running the desktop application: GTK loop, web context with the local origin's
// scheme, windows, the command route (grant, framework commands, plugins, application handler).
#include "desktop/app.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop/grant.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/window.hpp"
#include "desktop/gtk_app_handle.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/serve_asset.hpp"
#include "platform/install.hpp"

namespace tovi::desktop {

namespace {

constexpr const char* kScheme = "tovi";
constexpr std::string_view kSchemeHost = "localhost";

std::string join_path(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

}  // namespace

std::vector<std::string> read_process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// ---- builder ---------------------------------------------------------------------------------

AppBuilder::AppBuilder() : app_(new DesktopApp()) { app_->handle_ = std::make_shared<GtkAppHandle>(); }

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

Expected<std::unique_ptr<DesktopApp>, std::string> AppBuilder::build(GeneratedConfig config) {
  DesktopApp& app = *app_;
  app.config_ = std::move(config);
  app.handle_->attach(
      &app, AppIdentity{app.config_.product_name, app.config_.identifier, app.config_.version.to_string()});
#ifdef TOVI_AUTOMATION
  for (const auto& a : app.args_) app.automation_ = app.automation_ || a == "--automation";
#endif

  if (!gtk_init_check(nullptr, nullptr))
    return unexpected(std::string("failed to initialize gtk (no display?)"));
  app.loop_ = g_main_loop_new(nullptr, FALSE);
  app.events_ = std::make_unique<EventHub>([&app](const std::string& label, const std::string& script) {
    if (Window* w = app.window(label)) w->eval_in_bridge(script);
  });
  register_framework_commands(app.framework_commands_);

  // Web-view data (local storage) persists in the user data folder between runs.
  std::string data_dir = join_path({g_get_user_data_dir(), app.config_.identifier, "webview"});
  std::string cache_dir = join_path({g_get_user_cache_dir(), app.config_.identifier, "webview"});
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  app.context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      app.context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<DesktopApp*>(self)->serve_request(request);
      },
      &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (app.automation_) {
    webkit_web_context_set_automation_allowed(app.context_, TRUE);
    g_signal_connect(app.context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* a = static_cast<DesktopApp*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, a->config().package.build_package_name.c_str());
                       const Semver& v = a->config().version;
                       webkit_application_info_set_version(info, v.major, v.minor, v.patch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             Window* w = static_cast<DesktopApp*>(self)->window("main");
                             return w != nullptr ? gtk::web_window(*w).webview() : nullptr;
                           }),
                           self);
                     }),
                     &app);
  }

  for (auto& plugin : app.plugins_) {
    if (auto ok = plugin->initialize(app); !ok) {
      return unexpected(fmt::format("plugin {} failed to initialize: {}", plugin->name(), ok.error()));
    }
  }
  return std::move(app_);
}

// ---- running ---------------------------------------------------------------------------------

DesktopApp::~DesktopApp() {
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

std::shared_ptr<AppHandle> DesktopApp::handle() const { return handle_; }

Window* DesktopApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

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
  return std::make_shared<Channel>(id, [this, label = std::move(window_label)](std::string script) {
    post_to_main([this, label, script = std::move(script)] {
      if (Window* w = window(label)) w->eval_in_bridge(script);
    });
  });
}

int DesktopApp::run() {
  post_to_main([this] {
    create_windows();
    if (setup_) {
      if (auto ok = setup_(*this); !ok) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     ok.error().c_str());
        run_exit_hooks();
        std::_Exit(101);
      }
    }
  });
  g_main_loop_run(loop_);
  run_exit_hooks();
  return exit_code_;
}

void DesktopApp::exit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    if (g_main_loop_is_running(loop_)) {
      g_main_loop_quit(loop_);
    } else {
      run_exit_hooks();
      std::exit(code);
    }
  });
}

void DesktopApp::run_exit_hooks() {
  if (exit_hooks_done_) return;
  exit_hooks_done_ = true;
  for (auto& plugin : plugins_) plugin->on_exit(*this);
}

Expected<void, std::string> DesktopApp::restart() {
  // After an update the program file is the new release: that is what starts.
  auto exe = platform::running_executable();
  if (!exe) return unexpected(std::move(exe.error()));
  std::vector<std::string> argv = args_.empty() ? std::vector<std::string>{exe->string()} : args_;
  argv[0] = exe->string();
  // The single-instance address must be free before the new process looks for it.
  run_exit_hooks();
  if (auto started = platform::start_successor(*exe, argv); !started) return started;
  exit(0);
  return {};
}

void DesktopApp::create_windows() {
  for (const auto& config : config_.windows) {
    if (!config.create) continue;
    if (auto w = create_window(config); !w) {
      std::fprintf(stderr, "Failed to setup app: %s\n", w.error().c_str());
      run_exit_hooks();
      std::_Exit(101);
    }
  }
}

Expected<Window*, std::string> DesktopApp::create_window(const WindowConfig& config) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  if (config_.default_icon.rgba != nullptr) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(config_.default_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                 WindowIcon::kSize, WindowIcon::kSize * 4, nullptr, nullptr);
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, "settings",
                   settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  auto owned = std::make_unique<gtk::WebWindow>(config, gtk_window, view);
  owned->set_app_handle(handle_);
  gtk::WebWindow* window = owned.get();
  windows_.emplace(config.label, std::move(owned));

  gtk::install_bridge(*window, [this](Window& w, Invocation call) { dispatch(w, std::move(call)); });
  for (auto& plugin : plugins_) plugin->on_webview_created(*this, *window);

  struct Ctx {
    DesktopApp* app;
    gtk::WebWindow* window;
  };
  auto* ctx = new Ctx{this, window};
  auto free_ctx = [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); };
  g_signal_connect_data(widget, "delete-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* c = static_cast<Ctx*>(data);
                          WindowEvent event{WindowEventKind::CloseRequested};
                          if (c->app->window_event_handler_) c->app->window_event_handler_(*c->window, event);
                          return event.close_prevented ? TRUE : FALSE;
                        }),
                        ctx, free_ctx, GConnectFlags(0));
  g_signal_connect(widget, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     WindowEvent event{WindowEventKind::Focused};
                     event.focused = true;
                     if (c->app->window_event_handler_) c->app->window_event_handler_(*c->window, event);
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     WindowEvent event{WindowEventKind::Unfocused};
                     if (c->app->window_event_handler_) c->app->window_event_handler_(*c->window, event);
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     WindowEvent event{WindowEventKind::Destroyed};
                     if (c->app->window_event_handler_) c->app->window_event_handler_(*c->window, event);
                     c->app->events().drop_window(c->window->label());
                     // Lookups no longer find it; the object stays for callbacks still in flight.
                     auto& windows = c->app->windows_;
                     if (auto it = windows.find(c->window->label()); it != windows.end()) {
                       c->app->closed_windows_.push_back(std::move(it->second));
                       windows.erase(it);
                     }
                     // The last window gone ends the application, as a plain close does.
                     if (windows.empty()) c->app->exit(0);
                   }),
                   ctx);
  // The page asks to close (window.close(), WebDriver ending its session): a close request.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     gtk_widget_destroy(GTK_WIDGET(c->window->gtk_window()));
                   }),
                   ctx);
  // A new document has no subscriptions of the old one.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* c = static_cast<Ctx*>(data);
                     c->app->events().drop_window(c->window->label());
                   }),
                   ctx);

  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  std::string uri = fmt::format("{}://{}/{}", kScheme, kSchemeHost, config.url);
  webkit_web_view_load_uri(view, uri.c_str());
  if (config.maximized) gtk_window_maximize(gtk_window);
  if (config.fullscreen) gtk_window_fullscreen(gtk_window);
  if (config.visible) {
    gtk_widget_show_all(widget);
    if (config.focus) gtk_window_present(gtk_window);
  }
  return window;
}

void DesktopApp::serve_request(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view rest = uri.substr(std::string_view(kScheme).size() + 3);  // after "tovi://"
  std::size_t path_start = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  auto fail = [&](const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (host != kSchemeHost) return fail("unknown host");
  auto served = serve_asset(config_.assets, path);
  if (!served) return fail("asset not found");
  auto size = static_cast<gint64>(served->bytes.size());
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void DesktopApp::dispatch(Window& window, Invocation call) {
  if (auto refused = check_command(config_.grant, call.command, call.origin, window.label())) {
    call.reject(*refused);
    return;
  }
  CommandName name = CommandName::parse(call.command);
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
