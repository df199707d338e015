// What the back end's windows share: the object behind a window procedure, and the icon every
// window of the program shows.
#pragma once

#include <windows.h>

namespace tovi::desktop::win32 {

// The icon group the default window icon is read from (IDI_APPLICATION's id).
inline constexpr int kDefaultIconId = 32512;

// The object a window was created for (CreateWindowExW's last argument): kept with the window on
// WM_NCCREATE, found again for every later message; null before that.
template <typename T>
T* window_object(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// A hidden top-level window of the class `name` (registered with `proc` on first use) for `object`:
// top-level rather than message-only, since only top-level windows hear the system's broadcasts
// ("TaskbarCreated", WM_SETTINGCHANGE). Null when it cannot be made.
inline HWND create_hidden_window(const wchar_t* name, WNDPROC proc, void* object) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = module;
  wc.lpszClassName = name;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExW(0, name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, object);
}

}  // namespace tovi::desktop::win32
