// A window of the GTK back end: a GtkWindow hosting a WebKitWebView.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "desktop/config.hpp"
#include "desktop/window.hpp"

namespace tovi::desktop::gtk {

// A Window whose operations act directly on one GtkWindow and the WebKitWebView inside it.
class WebWindow final : public Window {
 public:
  WebWindow(const WindowConfig& config, GtkWindow* window, WebKitWebView* view);

  // Raw pointers for code of this back end that needs the GTK objects themselves.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return view_; }
  WebKitUserContentManager* content_manager() const;

  Expected<void, std::string> show() override;
  Expected<void, std::string> hide() override;
  Expected<void, std::string> minimize() override;
  Expected<void, std::string> unminimize() override;
  // Presents the window with the pending activation's token and time, then focuses the view.
  Expected<void, std::string> set_focus() override;

  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  bool is_resizable() const override;
  bool is_decorated() const override;
  bool is_closable() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override;
  std::string title() const override;
  double scale_factor() const override;
  WindowSize inner_size() const override;
  WindowSize outer_size() const override;
  WindowPosition outer_position() const override;
  bool prefers_dark_theme() const override;
  void toggle_maximize() override;

  // Evaluates the script only while a local-origin page is loaded.
  void eval_in_bridge(const std::string& script) override;
  void add_document_script(const std::string& script) override;
  void disable_context_menu() override;

 private:
  // True only when the window is realized and GDK reports the given state bit.
  bool has_state(GdkWindowState state) const;

  // Neither pointer is released by this class: it has no destructor of its own.
  GtkWindow* window_;
  WebKitWebView* view_;
};

// Every window of this back end is a WebWindow.
inline WebWindow& web_window(Window& window) { return static_cast<WebWindow&>(window); }

}  // namespace tovi::desktop::gtk
