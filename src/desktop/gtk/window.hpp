// One application window: a GtkWindow hosting a WebKitWebView that shows a page of the local
// origin, with the window operations the shell and the page's commands use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/config.hpp"
#include "handle/app_handle.hpp"

namespace tovi::desktop {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;
  // Set by a close-request handler to keep the window.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

class Window {
 public:
  Window(const WindowConfig& config, GtkWindow* window, WebKitWebView* view);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return view_; }
  WebKitUserContentManager* content_manager() const;
  // The application the window belongs to (set when the application creates it).
  std::shared_ptr<AppHandle> app_handle() const { return app_; }
  void set_app_handle(std::shared_ptr<AppHandle> app) { app_ = std::move(app); }

  // Operations that can fail say so; the shell may drop the error.
  Expected<void, std::string> show();
  Expected<void, std::string> hide();
  Expected<void, std::string> minimize();
  Expected<void, std::string> unminimize();
  Expected<void, std::string> set_focus();

  bool is_visible() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_fullscreen() const;
  bool is_focused() const;
  void toggle_maximize();

  // Runs `script` in the bridge's isolated world of the top frame.
  void eval_in_bridge(const std::string& script);

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::shared_ptr<AppHandle> app_;
};

}  // namespace tovi::desktop
