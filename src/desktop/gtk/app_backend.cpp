// The GTK back end of the desktop application: the GTK main loop, a web context that serves the
// local origin from the asset table through the "tovi" URI scheme, and windows of a GtkWindow
// hosting a WebKitWebView.
#include "desktop/app_backend.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "desktop/app.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/tray.hpp"
#include "desktop/gtk/window.hpp"
#include "desktop/serve_asset.hpp"

namespace tovi::desktop {

namespace gtk {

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

class Backend final : public AppBackend {
 public:
  explicit Backend(DesktopApp& app) : app_(app) {}
  ~Backend() override {
    if (loop_ != nullptr) g_main_loop_unref(loop_);
  }

  Expected<void, std::string> start();

  Expected<std::unique_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
  void open_window(Window& window, const WindowConfig& config) override;
  Expected<std::unique_ptr<TrayIcon>, std::string> create_tray(TrayIconSpec spec) override {
    return Tray::create(app_, std::move(spec));
  }

  void run() override { g_main_loop_run(loop_); }
  bool running() const override { return g_main_loop_is_running(loop_); }
  void quit() override { g_main_loop_quit(loop_); }

 private:
  void allow_automation();
  void serve_request(WebKitURISchemeRequest* request);

  DesktopApp& app_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
};

Expected<void, std::string> Backend::start() {
  if (!gtk_init_check(nullptr, nullptr))
    return unexpected(std::string("failed to initialize gtk (no display?)"));
  loop_ = g_main_loop_new(nullptr, FALSE);

  // Web-view data (local storage) persists in the user data folder between runs.
  const std::string& identifier = app_.config().identifier;
  std::string data_dir = join_path({g_get_user_data_dir(), identifier, "webview"});
  std::string cache_dir = join_path({g_get_user_cache_dir(), identifier, "webview"});
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Backend*>(self)->serve_request(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (app_.automation()) allow_automation();
  return {};
}

void Backend::allow_automation() {
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started",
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
                           return w != nullptr ? web_window(*w).webview() : nullptr;
                         }),
                         self);
                   }),
                   &app_);
}

Expected<std::unique_ptr<Window>, std::string> Backend::create_window(const WindowConfig& config) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  const WindowIcon& default_icon = app_.config().default_icon;
  if (default_icon.rgba != nullptr) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(default_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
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
                   settings, "is-controlled-by-automation", app_.automation() ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  auto window = std::make_unique<WebWindow>(config, gtk_window, view);
  install_bridge(*window, [app = &app_](Window& w, Invocation call) { app->dispatch(w, std::move(call)); });
  return std::unique_ptr<Window>(std::move(window));
}

void Backend::open_window(Window& window, const WindowConfig& config) {
  WebWindow& web = web_window(window);
  GtkWidget* widget = GTK_WIDGET(web.gtk_window());
  WebKitWebView* view = web.webview();

  struct Ctx {
    DesktopApp* app;
    WebWindow* window;
  };
  auto* ctx = new Ctx{&app_, &web};
  auto free_ctx = [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); };
  g_signal_connect_data(widget, "delete-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* c = static_cast<Ctx*>(data);
                          WindowEvent event{WindowEventKind::CloseRequested};
                          c->app->window_event(*c->window, event);
                          return event.close_prevented ? TRUE : FALSE;
                        }),
                        ctx, free_ctx, GConnectFlags(0));
  g_signal_connect(widget, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     WindowEvent event{WindowEventKind::Focused};
                     event.focused = true;
                     c->app->window_event(*c->window, event);
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     WindowEvent event{WindowEventKind::Unfocused};
                     c->app->window_event(*c->window, event);
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     c->app->window_destroyed(*c->window);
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
  if (config.maximized) gtk_window_maximize(web.gtk_window());
  if (config.fullscreen) gtk_window_fullscreen(web.gtk_window());
  if (config.visible) {
    gtk_widget_show_all(widget);
    if (config.focus) gtk_window_present(web.gtk_window());
  }
}

void Backend::serve_request(WebKitURISchemeRequest* request) {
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
  auto served = serve_asset(app_.config().assets, path);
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

}  // namespace

}  // namespace gtk

void prepare_toolkit() {
  // Some GPUs show a blank web view with the DMA-BUF renderer; the user's own choice wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

Expected<std::unique_ptr<AppBackend>, std::string> start_backend(DesktopApp& app) {
  auto backend = std::make_unique<gtk::Backend>(app);
  if (auto started = backend->start(); !started) return unexpected(std::move(started.error()));
  return std::unique_ptr<AppBackend>(std::move(backend));
}

}  // namespace tovi::desktop
