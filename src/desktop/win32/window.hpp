// A window of the Win32 back end: a top-level window hosting the web view.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "desktop/config.hpp"
#include "desktop/win32/webview_host.hpp"
#include "desktop/window.hpp"

namespace tovi::desktop {
class DesktopApp;
}

namespace tovi::desktop::win32 {

inline constexpr const wchar_t* kWindowClass = L"tovi-window";

// Registers kWindowClass for this module; the default window icon is the icon group 32512.
Expected<void, std::string> register_window_class();

class Win32Window final : public Window {
 public:
  // Makes the window, hidden, at the size and place the configuration asks (the system places it).
  static Expected<std::unique_ptr<Win32Window>, std::string> create(DesktopApp& app,
                                                                    const WindowConfig& config);
  ~Win32Window() override;

  HWND hwnd() const { return hwnd_; }
  bool has_view() const { return view_ != nullptr; }
  WebViewHost& view() { return *view_; }
  void set_view(std::unique_ptr<WebViewHost> view);
  // From open_window on, window events reach the application.
  void deliver_events() { events_on_ = true; }

  Expected<void, std::string> show() override;
  Expected<void, std::string> hide() override;
  Expected<void, std::string> minimize() override;
  Expected<void, std::string> unminimize() override;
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

  void eval_in_bridge(const std::string& script) override;
  void add_document_script(const std::string& script) override;
  void disable_context_menu() override;

  // The window procedure's share: true when the message was handled, with its result.
  bool handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // Asks to close as the title bar's close button does.
  void request_close();

 private:
  Win32Window(DesktopApp& app, const WindowConfig& config, HWND hwnd);
  LONG_PTR style() const;
  void resize_view();
  void send_event(WindowEventKind kind, bool focused = false);

  DesktopApp& app_;
  HWND hwnd_;
  std::unique_ptr<WebViewHost> view_;
  bool events_on_ = false;
  bool destroyed_ = false;
  bool fullscreen_ = false;
};

inline Win32Window& win32_window(Window& window) { return static_cast<Win32Window&>(window); }

}  // namespace tovi::desktop::win32
