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

}  // namespace tovi::desktop::win32
