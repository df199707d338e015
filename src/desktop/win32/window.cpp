// Window operations over Win32; the web view follows the window's client area.
#include "desktop/win32/window.hpp"

#include <fmt/format.h>

#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/dpi.hpp"
#include "desktop/win32/window_object.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop::win32 {

namespace {

using platform::windows::utf8_from_wide;
using platform::windows::wide_from_utf8;

// Messages sent before WM_NCCREATE, and any that arrive after the destructor has cleared
// GWLP_USERDATA, find no object and go straight to DefWindowProcW. Messages that handle_message
// declines go there as well.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return guard_callback(
      "the window's procedure",
      [&] {
        // On WM_NCCREATE this stores the pointer that create() passed as CreateWindowExW's last
        // argument, so the window's own messages reach it during creation.
        auto* window = win32::window_object<Win32Window>(hwnd, message, lparam);
        LRESULT result = 0;
        if (window != nullptr && window->handle_message(message, wparam, lparam, result)) return result;
        return DefWindowProcW(hwnd, message, wparam, lparam);
      },
      // A close that went wrong keeps the window rather than destroying it unasked.
      [&] { return message == WM_CLOSE ? LRESULT{0} : DefWindowProcW(hwnd, message, wparam, lparam); });
}

// Reads GetLastError first, so call it right after the failing API call, before any other call can
// overwrite the code. The text reads like "cannot create the window: " followed by the system's
// message.
std::string last_error_text(const char* what) {
  DWORD err = GetLastError();
  return fmt::format("{}: {}", what, platform::windows::system_message(err));
}

}  // namespace

// Calling this again succeeds: ERROR_CLASS_ALREADY_EXISTS counts as done.
Expected<void, std::string> register_window_class() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 convention: a system colour index plus one stands for that colour's brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  // The large and small icons are each loaded at the size the system metrics give for them.
  wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kDefaultIconId), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kDefaultIconId), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return unexpected(last_error_text("cannot register the window class"));
  return {};
}

// hwnd is null here; create() fills hwnd_ once CreateWindowExW returns.
Win32Window::Win32Window(DesktopApp& app, const WindowConfig& config, HWND hwnd)
    : Window(config.label), app_(app), hwnd_(hwnd) {}

// The view goes first, while its parent window still exists. Clearing GWLP_USERDATA before
// DestroyWindow makes the resulting WM_DESTROY find no object, so this half-destroyed object is
// never reached and the application hears of no destruction. When WM_DESTROY has already been
// seen, nothing is destroyed twice.
Win32Window::~Win32Window() {
  view_.reset();
  if (!destroyed_ && hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Expected<std::unique_ptr<Win32Window>, std::string> Win32Window::create(DesktopApp& app,
                                                                        const WindowConfig& config) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  // A fixed-size window loses both the sizing border and the maximize button.
  if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // Without decorations the style is replaced outright, so `resizable` has no effect then.
  if (!config.decorations) style = WS_POPUP | WS_MINIMIZEBOX;
  DWORD ex_style = 0;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;

  // The configured size is in logical pixels of the client area; the monitor is not known before
  // the window exists, so it is made at the system's DPI and sized again at its monitor's.
  auto outer = [&](UINT dpi) {
    RECT rect{0, 0, logical_to_physical(config.width, dpi), logical_to_physical(config.height, dpi)};
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return rect;
  };
  UINT dpi = GetDpiForSystem();
  RECT rect = outer(dpi);

  // The object exists before the HWND so its address can go to CreateWindowExW. events_on_ is
  // still false, so messages during creation reach no application code. On failure the unique_ptr
  // deletes it, and the destructor skips DestroyWindow because hwnd_ is null.
  std::unique_ptr<Win32Window> window(new Win32Window(app, config, nullptr));
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, wide_from_utf8(config.title).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                              nullptr, nullptr, GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr) return unexpected(last_error_text("cannot create the window"));
  window->hwnd_ = hwnd;
  // A result of 0 from GetDpiForWindow, or the same DPI, keeps the first size. SWP_NOMOVE keeps
  // the place the system chose.
  if (UINT monitor_dpi = GetDpiForWindow(hwnd); monitor_dpi != 0 && monitor_dpi != dpi) {
    rect = outer(monitor_dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

// `view` must not be null: it is used unchecked below.
void Win32Window::set_view(std::unique_ptr<WebViewHost> view) {
  view_ = std::move(view);
  resize_view();
  // A window made hidden (or one that starts in the tray) must not have its page rendering.
  view_->set_visible(is_visible() && !is_minimized());
}

// The view always covers the whole client area, whose origin is 0,0.
void Win32Window::resize_view() {
  if (!view_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  view_->set_bounds(client);
}

// Until deliver_events() this drops every event.
void Win32Window::send_event(WindowEventKind kind, bool focused) {
  if (!events_on_) return;
  WindowEvent event{kind};
  event.focused = focused;
  app_.window_event(*this, event);
}

// Posted rather than handled directly, so it returns before the close happens. It takes the
// WM_CLOSE path, where a handler can still prevent it. After WM_DESTROY it does nothing.
void Win32Window::request_close() {
  if (!destroyed_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

bool Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    // Before deliver_events() a close cannot be prevented: the window is always destroyed.
    case WM_CLOSE: {
      if (events_on_) {
        WindowEvent event{WindowEventKind::CloseRequested};
        app_.window_event(*this, event);
        if (event.close_prevented) return true;
      }
      DestroyWindow(hwnd_);
      return true;
    }
    // destroyed_ stops the destructor from destroying the window again. The view is released
    // before the application hears of the destruction.
    case WM_DESTROY:
      destroyed_ = true;
      view_.reset();
      if (events_on_) app_.window_destroyed(*this);
      return true;
    // A minimized window hides its view. Any other size shows it again, including a restore.
    case WM_SIZE:
      resize_view();
      if (view_) view_->set_visible(wparam != SIZE_MINIMIZED);
      return true;
    // Hiding sends no WM_SIZE: without this a window in the tray would go on rendering its page
    // and running its timers at full rate.
    case WM_SHOWWINDOW:
      if (view_) view_->set_visible(wparam != FALSE && !is_minimized());
      // Returning false lets DefWindowProcW handle the message too.
      return false;
    // Popups and the accessibility tree of the view are placed relative to the screen.
    case WM_MOVE:
      if (view_) view_->parent_moved();
      return false;
    // Moves keyboard focus into the view so keys reach the page.
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return true;
    case WM_ACTIVATE: {
      // WA_ACTIVE and WA_CLICKACTIVE both count as active.
      bool active = LOWORD(wparam) != WA_INACTIVE;
      send_event(active ? WindowEventKind::Focused : WindowEventKind::Unfocused, active);
      return false;
    }
    case WM_DPICHANGED: {
      // lparam holds the system's suggested outer rectangle for the new DPI. Applying it resizes
      // the window, whose WM_SIZE then resizes the view.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

Expected<void, std::string> Win32Window::show() {
  // A minimized window is restored rather than just shown, which would leave it minimized.
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  return {};
}

Expected<void, std::string> Win32Window::hide() {
  ShowWindow(hwnd_, SW_HIDE);
  return {};
}

Expected<void, std::string> Win32Window::minimize() {
  ShowWindow(hwnd_, SW_MINIMIZE);
  return {};
}

Expected<void, std::string> Win32Window::unminimize() {
  // A window that is not minimized, including a hidden or maximized one, is left as it is.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Expected<void, std::string> Win32Window::set_focus() {
  // Windows lets a background process take the foreground only in some cases; where it refuses,
  // the taskbar button flashes instead.
  if (!SetForegroundWindow(hwnd_)) FlashWindow(hwnd_, TRUE);
  SetFocus(hwnd_);
  return {};
}

LONG_PTR Win32Window::style() const { return GetWindowLongPtrW(hwnd_, GWL_STYLE); }

bool Win32Window::is_visible() const { return IsWindowVisible(hwnd_) != FALSE; }
bool Win32Window::is_maximized() const { return IsZoomed(hwnd_) != FALSE; }
bool Win32Window::is_minimized() const { return IsIconic(hwnd_) != FALSE; }
bool Win32Window::is_fullscreen() const { return fullscreen_; }
bool Win32Window::is_focused() const { return GetForegroundWindow() == hwnd_; }
bool Win32Window::is_resizable() const { return (style() & WS_THICKFRAME) != 0; }
bool Win32Window::is_decorated() const { return (style() & WS_CAPTION) != 0; }
// A window without a system menu counts as closable; otherwise the Close item must be neither
// disabled nor grayed.
bool Win32Window::is_closable() const {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (menu == nullptr) return true;
  return (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) == 0;
}
bool Win32Window::is_enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
bool Win32Window::is_always_on_top() const {
  return (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

std::string Win32Window::title() const {
  // The buffer has room for the terminator, then shrinks to the count GetWindowTextW reports. For
  // a 4-character title the buffer holds 5 and ends at 4.
  int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), length + 1)));
  return utf8_from_wide(text);
}

double Win32Window::scale_factor() const { return dpi_scale(GetDpiForWindow(hwnd_)); }

WindowSize Win32Window::inner_size() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

WindowSize Win32Window::outer_size() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

WindowPosition Win32Window::outer_position() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top};
}

// AppsUseLightTheme 0 means dark. A missing value, or one that is not a DWORD, reads as light.
bool Win32Window::prefers_dark_theme() const {
  DWORD light = 1;
  DWORD size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return false;
  return light == 0;
}

void Win32Window::toggle_maximize() { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }

// Without a view, this and the two methods below drop their request.
void Win32Window::eval_in_bridge(const std::string& script) {
  if (view_) view_->execute_script(script);
}

void Win32Window::add_document_script(const std::string& script) {
  if (view_) view_->add_document_script(script);
}

void Win32Window::disable_context_menu() {
  if (view_) view_->disable_context_menu();
}

}  // namespace tovi::desktop::win32
