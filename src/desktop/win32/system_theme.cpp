#include "desktop/win32/system_theme.hpp"

#include <dwmapi.h>

#include <cwchar>

#include "desktop/callback_guard.hpp"
#include "desktop/win32/window.hpp"
#include "desktop/win32/window_object.hpp"

namespace tovi::desktop::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which mingw-w64's header does not name yet.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr const wchar_t* kListenerClass = L"tovi-system-theme";

BOOL CALLBACK follow_if_ours(HWND hwnd, LPARAM) {
  // One window that cannot follow leaves the others to.
  return guard_callback(
      "the system theme's window walk",
      [&] {
        wchar_t name[64];
        if (GetClassNameW(hwnd, name, 64) == 0 || std::wcscmp(name, kWindowClass) != 0) return TRUE;
        if (auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
          follow_system_theme(*window);
        return TRUE;
      },
      [] { return TRUE; });
}

LRESULT CALLBACK listener_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return guard_callback(
      "the system theme's window procedure",
      [&] {
        // The system names the light/dark setting "ImmersiveColorSet" when it changes.
        if (message == WM_SETTINGCHANGE && lparam != 0 &&
            std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
          EnumThreadWindows(GetCurrentThreadId(), follow_if_ours, 0);
          return LRESULT{0};
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
      },
      [&] { return DefWindowProcW(hwnd, message, wparam, lparam); });
}

}  // namespace

void follow_system_theme(Win32Window& window) {
  // Before Windows 10 20H1 the attribute is unknown and the title bar stays light.
  const BOOL dark = window.prefers_dark_theme() ? TRUE : FALSE;
  DwmSetWindowAttribute(window.hwnd(), kUseImmersiveDarkMode, &dark, sizeof dark);
}

Expected<void, std::string> start_system_theme_listener() {
  if (create_hidden_window(kListenerClass, listener_proc, nullptr) == nullptr)
    return unexpected(std::string("cannot create the system theme's window"));
  return {};
}

}  // namespace tovi::desktop::win32
