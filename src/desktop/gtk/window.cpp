// Window operations over GTK and WebKitGTK.
#include "desktop/gtk/window.hpp"

#include "desktop/activation.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/navigation.hpp"

namespace tovi::desktop::gtk {

// Keeps the GtkWindow and WebKitWebView pointers as given, taking no reference of its own, and
// passes only config.label on to Window.
WebWindow::WebWindow(const WindowConfig& config, GtkWindow* window, WebKitWebView* view)
    : Window(config.label), window_(window), view_(view) {}

WebKitUserContentManager* WebWindow::content_manager() const {
  // The view's content manager, the place where add_document_script registers its scripts.
  return webkit_web_view_get_user_content_manager(view_);
}

Expected<void, std::string> WebWindow::show() {
  // Shows the window together with every child widget, so a view that was never shown appears
  // along with it.
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

Expected<void, std::string> WebWindow::hide() {
  // Only hides the window; its widgets and the loaded page stay as they are.
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

// A request to the window manager: is_minimized reports GDK's window state, which may change only
// later.
Expected<void, std::string> WebWindow::minimize() {
  gtk_window_iconify(window_);
  return {};
}

Expected<void, std::string> WebWindow::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

// Uses what take_activation hands over. A non-empty token is set as the startup id before
// presenting, so that the present carries it. A time of 0 falls back to GDK_CURRENT_TIME.
Expected<void, std::string> WebWindow::set_focus() {
  // With what the desktop gave along with the request, focus-stealing prevention lets it through.
  Activation activation = take_activation();
  if (!activation.token.empty()) gtk_window_set_startup_id(window_, activation.token.c_str());
  gtk_window_present_with_time(window_, activation.time != 0 ? activation.time : GDK_CURRENT_TIME);
  // Puts keyboard focus in the web view rather than on the window alone, so typing reaches the
  // page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

// Reads GDK's state bits of the realized window. Before realization there is no GdkWindow, so
// every state reads as false.
bool WebWindow::has_state(GdkWindowState state) const {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return w != nullptr && (gdk_window_get_state(w) & state) != 0;
}

bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
// Maximized comes from GtkWindow itself, while minimized, fullscreen and always-on-top come from
// the GdkWindow state bits through has_state.
bool WebWindow::is_maximized() const { return gtk_window_is_maximized(window_); }
bool WebWindow::is_minimized() const { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
bool WebWindow::is_fullscreen() const { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
bool WebWindow::is_focused() const { return gtk_window_is_active(window_); }
bool WebWindow::is_resizable() const { return gtk_window_get_resizable(window_); }
bool WebWindow::is_decorated() const { return gtk_window_get_decorated(window_); }
bool WebWindow::is_closable() const { return gtk_window_get_deletable(window_); }
bool WebWindow::is_enabled() const { return gtk_widget_is_sensitive(GTK_WIDGET(window_)); }
bool WebWindow::is_always_on_top() const { return has_state(GDK_WINDOW_STATE_ABOVE); }

std::string WebWindow::title() const {
  const char* title = gtk_window_get_title(window_);
  // A window without a title gives the empty string rather than a null pointer.
  return title != nullptr ? title : "";
}

// GTK's scale is an integer, so the result is always a whole number such as 1.0 or 2.0.
double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

// The view's allocation in device pixels. For example, 800 by 600 logical pixels at scale 2 gives
// 1600 by 1200.
WindowSize WebWindow::inner_size() const {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale,
          gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale};
}

WindowSize WebWindow::outer_size() const {
  // The window's own size, scaled the same way as inner_size. It includes what the window adds
  // around the view, so it is at least as large.
  int width = 0, height = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_get_size(window_, &width, &height);
  return {width * scale, height * scale};
}

WindowPosition WebWindow::outer_position() const {
  // Logical position times the integer scale. For example, (100, 50) at scale 2 gives (200, 100).
  int x = 0, y = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_get_position(window_, &x, &y);
  return {x * scale, y * scale};
}

bool WebWindow::prefers_dark_theme() const {
  gboolean dark = FALSE;
  // Reads the application-wide GTK setting, not anything about this window.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void WebWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

// Runs the script only while the current page belongs to the local origin. With no page loaded the
// URI is null and nothing runs. The script runs in kBridgeWorld, and its result is never waited
// for.
void WebWindow::eval_in_bridge(const std::string& script) {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_local_origin_uri(uri, kSchemeLocalOrigin)) return;
  // Passes the length explicitly, so the script is read as exactly script.size() bytes.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::add_document_script(const std::string& script) {
  // Injected at document start into every frame, through the content manager shared by this view.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager(), user_script);
  // Drops this function's own reference once the script has been handed to the manager.
  webkit_user_script_unref(user_script);
}

void WebWindow::disable_context_menu() {
  // Returning TRUE claims the signal, so WebKit shows no context menu of its own. The handler
  // carries no data and is never disconnected.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

}  // namespace tovi::desktop::gtk
