// The GTK back end of the desktop application: the GTK main loop, a web context that serves the
// local origin from the asset table through the "tovi" URI scheme, and windows of a GtkWindow
// hosting a WebKitWebView.
#include "desktop/app_backend.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "desktop/activation.hpp"
#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/tray.hpp"
#include "desktop/gtk/window.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/navigation.hpp"
#include "desktop/opener.hpp"
#include "desktop/serve_asset.hpp"
#include "desktop/web_process_guard.hpp"
#include "logging/log.hpp"

namespace tovi::desktop {

namespace gtk {

namespace {

constexpr const char* kScheme = "tovi";
constexpr std::string_view kSchemeHost = "localhost";
constexpr std::string_view kLogTarget = "tovi::desktop::webview";
// The window event that carries the paths of files dropped on a window.
constexpr const char* kDragDropEvent = "tovi://drag-drop";

// A '/' goes between parts unless the text so far is empty or already ends in one. For example,
// {"/home/u/.cache", "org.x", "webview"} gives "/home/u/.cache/org.x/webview".
std::string join_path(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

// What a window's signal handlers share; lives as long as the window's widget.
struct Ctx {
  // Both pointers are borrowed: the app outlives its windows, and the window outlives its widget's
  // signals.
  DesktopApp* app;
  WebWindow* window;
  // The page that is loaded at open and reloaded after the web process ends.
  std::string start_uri;
  // Decides whether another death of the web process still allows a reload.
  WebProcessGuard deaths;
};

NavigationCause navigation_cause(WebKitNavigationType type) {
  // Types not listed here, WEBKIT_NAVIGATION_TYPE_OTHER included, leave the switch and become
  // Other.
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationCause::LinkClick;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationCause::FormSubmit;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationCause::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationCause::Reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return NavigationCause::Other;
}

bool admit(Ctx* c, WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request;
  // A request without a URI is judged as an empty one.
  request.uri = uri != nullptr ? uri : "";
  request.cause = navigation_cause(webkit_navigation_action_get_navigation_type(action));
  // WebKitGTK does not say which frame navigates.
  request.frame = FrameKind::Unknown;
  request.new_window = new_window;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  // The embedder's own loads are of the local origin. WebDriver's are refused like the page's: the
  // engine describes both alike (no gesture, type "other"), so letting one through would let both.
  return admit_navigation(request, kSchemeLocalOrigin, c->app->config().grant, &open_with_default_handler);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  // Response (MIME type) decisions are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // When the rule throws, the fallback refuses the navigation.
  const bool admitted = guard_callback(
      "the navigation rule",
      [&] {
        return admit(static_cast<Ctx*>(data), action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
      },
      [] { return false; });
  // Returning FALSE lets WebKit go ahead with its default handling. Ignoring the decision and
  // returning TRUE stops the load and marks the signal handled.
  if (admitted) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open() asks for a new view here, past the policy decision: there is never a second one.
GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // The navigation rule still runs, so it may hand the URL to open_with_default_handler. Its
  // result is discarded, and returning nullptr tells WebKit that no view was created.
  guard_callback("the new-window request", [&] { admit(static_cast<Ctx*>(data), action, true); });
  return nullptr;
}

void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* c = static_cast<Ctx*>(data);
  // Crashes and the memory limit get their own wording; any other reason is "ended".
  std::string_view why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                              : "ended";
  guard_callback(
      "the web process's end",
      [&] {
        // The dead document's subscriptions and channels go with it.
        c->app->document_started(*c->window);
        // When the guard allows no further reload, setup is failed with the fatal text. The death
        // is still logged and the reload still posted below.
        if (!c->deaths.may_reload(WebProcessGuard::Clock::now()))
          c->app->fail_setup(web_process_fatal_text(why));
        logging::warn(kLogTarget, "{}", web_process_death_line(why));
        // The page loads afresh and asks the core whether an operator is signed in, so what it
        // shows matches the core's session.
        post_to_main([c] { webkit_web_view_load_uri(c->window->webview(), c->start_uri.c_str()); });
      },
      // A window left without a page would stay blank.
      [c] { webkit_web_view_load_uri(c->window->webview(), c->start_uri.c_str()); });
}

// Files dropped on the window become the drag-drop event; dragged links and text are ignored, and
// nothing dropped ever reaches the web view, which would navigate to it.
bool offers_uri_list(GdkDragContext* context) {
  // Only the "text/uri-list" target counts as files; links and plain text offered without it are
  // refused.
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
  }
  return false;
}

// The dropped files' names as the page can read them: GLib's display form of each, which is
// UTF-8 whatever bytes the name has (converted from G_FILENAME_ENCODING where that is set, else
// with each byte that is not UTF-8 replaced by U+FFFD).
nlohmann::json dropped_paths(GtkSelectionData* selection) {
  nlohmann::json paths = nlohmann::json::array();
  // The list is freed with g_strfreev on every path. When there is no list at all, the loop does
  // not run and the array stays empty.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(selection), &g_strfreev);
  for (gchar** u = uris.get(); u != nullptr && *u != nullptr; ++u) {
    // URIs that are not local files give no file name and are skipped.
    std::unique_ptr<gchar, decltype(&g_free)> path(g_filename_from_uri(*u, nullptr, nullptr), &g_free);
    if (!path) continue;
    std::unique_ptr<gchar, decltype(&g_free)> shown(g_filename_display_name(path.get()), &g_free);
    paths.push_back(shown.get());
  }
  return paths;
}

void drop_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                   guint, guint time, gpointer data) {
  // Emission is stopped first, so the web view's own handler never sees the dropped data and never
  // navigates to it.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* c = static_cast<Ctx*>(data);
  bool taken = false;
  guard_callback("the drop of files", [&] {
    nlohmann::json paths = dropped_paths(selection);
    if (paths.empty()) {
      logging::debug(kLogTarget, "drop ignored: no files");
      return;
    }
    logging::debug(kLogTarget, "drop of {} files", paths.size());
    // x and y are as the signal delivers them, relative to the web view.
    nlohmann::json position{{"x", x}, {"y", y}};
    nlohmann::json payload{{"paths", paths}, {"position", position}};
    // Only the window the files were dropped on receives the event.
    c->app->events().emit(kDragDropEvent, payload.dump(), c->window->label());
    taken = true;
  });
  // The drop is finished once whatever happened above: successful only when the event was emitted,
  // and never asking the source to delete anything.
  gtk_drag_finish(context, taken, FALSE, time);
}

void connect_drops(WebKitWebView* view, Ctx* ctx) {
  g_signal_connect(
      view, "drag-motion",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
        // COPY when files are offered; otherwise an empty action, which refuses the drop.
        // Returning TRUE ends the emission, so the web view's own drag handling does not run.
        gdk_drag_status(context, offers_uri_list(context) ? GDK_ACTION_COPY : GdkDragAction(0), time);
        return TRUE;
      }),
      nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer) {
                     // Stopped so the web view's handler does not react to the drag leaving.
                     g_signal_stop_emission_by_name(widget, "drag-leave");
                   }),
                   nullptr);
  g_signal_connect(
      view, "drag-drop",
      G_CALLBACK(
          +[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
            if (offers_uri_list(context)) {
              // The data arrives later through "drag-data-received", where drop_received handles
              // it.
              gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
            } else {
              guard_callback("the drop", [] { logging::debug(kLogTarget, "drop ignored: no files"); });
              // Nothing is fetched, and the drop is finished as failed.
              gtk_drag_finish(context, FALSE, FALSE, time);
            }
            return TRUE;
          }),
      nullptr);
  // Only this handler needs the window's context.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(drop_received), ctx);
}

// Only the client's own document may load the client's files: a document of another origin (a
// WebDriver load in a test build) or a request that names another origin is refused.
bool requested_by_local_document(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A request with no web view, or a view with no URI yet, is refused.
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (page == nullptr || !is_local_origin_uri(page, kSchemeLocalOrigin)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // A request without an Origin header is accepted; one that carries the header must name the
  // local origin exactly.
  return origin == nullptr || std::string_view(origin) == kLocalOrigin;
}

// Owns the main loop. Serves as the data pointer of the URI scheme handler, so it must stay alive
// while the context can still send requests.
class Backend final : public AppBackend {
 public:
  explicit Backend(DesktopApp& app) : app_(app) {}
  ~Backend() override {
    // The loop is null when gtk_init_check failed before it was created.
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
  // Fails without a display, for example; nothing else is set up in that case.
  if (!gtk_init_check(nullptr, nullptr))
    return unexpected(std::string("failed to initialize gtk (no display?)"));
  loop_ = g_main_loop_new(nullptr, FALSE);

  // Web-view data (local storage) persists in the user data folder between runs.
  const std::string& identifier = app_.config().identifier;
  // Both folders are kept apart per application identifier, so two clients do not share local
  // storage.
  std::string data_dir = join_path({g_get_user_data_dir(), identifier, "webview"});
  std::string cache_dir = join_path({g_get_user_cache_dir(), identifier, "webview"});
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so this one is released.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Backend*>(self)->serve_request(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Marking the scheme secure lets its pages count as a secure context. Enabling CORS on it lets
  // requests to it follow the CORS rules.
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
                     // The application name and version that the driver's session reports.
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, a->config().package.build_package_name.c_str());
                     const Semver& v = a->config().version;
                     webkit_application_info_set_version(info, v.major, v.minor, v.patch);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // A close request only hides the window, so the client ends with the driver's session
                     // instead.
                     g_object_weak_ref(
                         G_OBJECT(session),
                         +[](gpointer self, GObject*) {
                           guard_callback("the end of the automation session",
                                          [self] { static_cast<DesktopApp*>(self)->exit(0); });
                         },
                         self);
                     g_signal_connect(
                         session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                           // The driver is given the existing "main" window's view, or null when
                           // no window has that label.
                           Window* w = static_cast<DesktopApp*>(self)->window("main");
                           return w != nullptr ? web_window(*w).webview() : nullptr;
                         }),
                         self);
                   }),
                   &app_);
}

// The widget is built and configured here but not shown; open_window shows it later.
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
  // The pixbuf borrows the RGBA pixels rather than copying them (no free function is given). The
  // rows are kSize*4 bytes, so the icon data must stay valid while the window uses the icon.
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
  // The view holds its own references to the content manager and settings, so these are released.
  g_object_unref(content);
  g_object_unref(settings);

  auto window = std::make_unique<WebWindow>(config, gtk_window, view);
  // Each call from the page goes to the app's dispatch, together with the window it came from.
  install_bridge(*window, [app = &app_](Window& w, Invocation call) { app->dispatch(w, std::move(call)); });
  return std::unique_ptr<Window>(std::move(window));
}

void Backend::open_window(Window& window, const WindowConfig& config) {
  // web_window expects the WebWindow made by create_window, so this must follow create_window for
  // the same window.
  WebWindow& web = web_window(window);
  GtkWidget* widget = GTK_WIDGET(web.gtk_window());
  WebKitWebView* view = web.webview();

  auto* ctx = new Ctx{&app_, &web, fmt::format("{}://{}/{}", kScheme, kSchemeHost, config.url), {}};
  // Attached only to the "delete-event" connection: ctx is deleted when that connection is dropped
  // with the widget, and the other handlers share the pointer without owning it.
  auto free_ctx = [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); };
  g_signal_connect_data(widget, "delete-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* c = static_cast<Ctx*>(data);
                          return guard_callback(
                              "the window's close request",
                              [c] {
                                WindowEvent event{WindowEventKind::CloseRequested};
                                c->app->window_event(*c->window, event);
                                // TRUE stops the default handler, so the window stays when a
                                // listener prevented the close.
                                return event.close_prevented ? TRUE : FALSE;
                              },
                              // The window stays: closing it is what an operator can ask again.
                              [] { return TRUE; });
                        }),
                        ctx, free_ctx, GConnectFlags(0));
  g_signal_connect(widget, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     guard_callback("the window's focus", [c] {
                       WindowEvent event{WindowEventKind::Focused};
                       event.focused = true;
                       c->app->window_event(*c->window, event);
                     });
                     // FALSE lets GTK's own focus handling continue.
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* c = static_cast<Ctx*>(data);
                     guard_callback("the window's focus", [c] {
                       WindowEvent event{WindowEventKind::Unfocused};
                       c->app->window_event(*c->window, event);
                     });
                     return FALSE;
                   }),
                   ctx);
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     guard_callback("the window's end", [c] { c->app->window_destroyed(*c->window); });
                   }),
                   ctx);
  // The page asks to close (window.close(), WebDriver closing its window): a close request, which
  // hides the window; it never ends the client.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     guard_callback("the page's close request", [c] {
                       logging::debug(kLogTarget, "the page asked to close the window");
                       WindowEvent event{WindowEventKind::CloseRequested};
                       c->app->window_event(*c->window, event);
                     });
                   }),
                   ctx);
  // A new document has no subscriptions or channels of the old one.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* c = static_cast<Ctx*>(data);
                     guard_callback("the page's load", [&] {
                       // A committed load is a new document, so the app drops the old document's
                       // state. A finished load is only logged.
                       if (event == WEBKIT_LOAD_COMMITTED) c->app->document_started(*c->window);
                       if (event == WEBKIT_LOAD_FINISHED)
                         logging::debug(kLogTarget, "page loaded: {}", webkit_web_view_get_uri(view));
                     });
                   }),
                   ctx);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), ctx);
  g_signal_connect(view, "create", G_CALLBACK(create_view), ctx);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), ctx);
  connect_drops(view, ctx);

  // The view goes into the window and starts loading before the window is maximized, fullscreened
  // and shown, so it first appears in its configured state.
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, ctx->start_uri.c_str());
  if (config.maximized) gtk_window_maximize(web.gtk_window());
  if (config.fullscreen) gtk_window_fullscreen(web.gtk_window());
  // A window configured as hidden is not shown, and "focus" takes effect only for a visible one.
  if (config.visible) {
    gtk_widget_show_all(widget);
    if (config.focus) gtk_window_present(web.gtk_window());
  }
}

void Backend::serve_request(WebKitURISchemeRequest* request) {
  // Every refusal is reported to WebKit as a G_IO_ERROR_NOT_FOUND error carrying the reason text.
  auto fail = [&](const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  // Every request is finished exactly once, whatever the lookup meets.
  std::optional<ServedAsset> served;
  // nullptr means the asset was found; any text is the reason for the refusal. When the lookup
  // throws, the fallback supplies its own reason.
  const char* refusal = guard_callback(
      "a request of the page",
      [&]() -> const char* {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // A URI of any other host gives no path and is refused as "unknown host".
        auto path = local_origin_request_path(uri != nullptr ? uri : "", kSchemeLocalOrigin);
        if (!path) return "unknown host";
        if (!requested_by_local_document(request)) return "not requested by the client's page";
        served = serve_asset(app_.config().assets, *path);
        return served ? nullptr : "asset not found";
      },
      [] { return "the request could not be served"; });
  if (refusal != nullptr) return fail(refusal);
  auto size = static_cast<gint64>(served->bytes.size());
  // g_bytes_new copies the bytes, so the stream does not depend on `served` once it goes out of
  // scope.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // A found asset is always answered with status 200 and the content type from the asset table.
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

}  // namespace gtk

// Must run before GTK starts. The last argument of setenv, 0, keeps any value the user has already
// set.
void prepare_toolkit() {
  // Some GPUs show a blank web view with the DMA-BUF renderer; the user's own choice wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Read while GDK has not yet taken it out of the environment.
  keep_launch_token();
}

Expected<std::unique_ptr<AppBackend>, std::string> start_backend(DesktopApp& app) {
  auto backend = std::make_unique<gtk::Backend>(app);
  // On failure the backend is destroyed here, and its destructor releases the loop if one was
  // made.
  if (auto started = backend->start(); !started) return unexpected(std::move(started.error()));
  return std::unique_ptr<AppBackend>(std::move(backend));
}

}  // namespace tovi::desktop
