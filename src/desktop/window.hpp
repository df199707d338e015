// One application window: the web view showing a page of the local origin, with the window
// operations the shell and the page's commands use and the hooks plugins put into its page. Each
// back end implements it over its own toolkit (src/desktop/gtk/window.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "handle/app_handle.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;
  // Set by a close-request handler to keep the window.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// Physical pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
};
struct WindowPosition {
  int x = 0;
  int y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // The application the window belongs to (set when the application creates it).
  std::shared_ptr<AppHandle> app_handle() const { return app_; }
  void set_app_handle(std::shared_ptr<AppHandle> app) { app_ = std::move(app); }

  // Operations that can fail say so; the shell may drop the error.
  virtual Expected<void, std::string> show() = 0;
  virtual Expected<void, std::string> hide() = 0;
  virtual Expected<void, std::string> minimize() = 0;
  virtual Expected<void, std::string> unminimize() = 0;
  virtual Expected<void, std::string> set_focus() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  // Physical pixels per logical pixel of the display the window is on (1.5 at 144 dpi).
  virtual double scale_factor() const = 0;
  // The web view's size; the window's size and position with its frame.
  virtual WindowSize inner_size() const = 0;
  virtual WindowSize outer_size() const = 0;
  virtual WindowPosition outer_position() const = 0;
  // Whether the desktop asks applications for a dark theme.
  virtual bool prefers_dark_theme() const = 0;
  virtual void toggle_maximize() = 0;

  // Runs `script` in the bridge's world of the top frame, only while that frame holds a document of
  // the local origin.
  virtual void eval_in_bridge(const std::string& script) = 0;
  // Before the page loads: `script` runs at the start of every document of every frame, in the
  // page's own world.
  virtual void add_document_script(const std::string& script) = 0;
  // Before the page loads: the web view's own context menu never opens.
  virtual void disable_context_menu() = 0;

  // Counts the top frame's documents: what was meant for one document (a progress channel's messages)
  // is not delivered to the next. Main thread.
  std::uint64_t document() const { return document_; }
  void document_started() { ++document_; }

 protected:
  explicit Window(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
  std::uint64_t document_ = 0;
  std::shared_ptr<AppHandle> app_;
};

}  // namespace tovi::desktop
