// Window operations over GTK.
#include "desktop/gtk/window.hpp"

#include "desktop/gtk/bridge.hpp"

namespace tovi::desktop {

Window::Window(const WindowConfig& config, GtkWindow* window, WebKitWebView* view)
    : label_(config.label), window_(window), view_(view) {}

WebKitUserContentManager* Window::content_manager() const {
  return webkit_web_view_get_user_content_manager(view_);
}

Expected<void, std::string> Window::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

Expected<void, std::string> Window::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Expected<void, std::string> Window::minimize() {
  gtk_window_iconify(window_);
  return {};
}

Expected<void, std::string> Window::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

Expected<void, std::string> Window::set_focus() {
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }

bool Window::is_minimized() const {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool Window::is_fullscreen() const {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool Window::is_focused() const { return gtk_window_is_active(window_); }

void Window::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void Window::eval_in_bridge(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tovi::desktop
