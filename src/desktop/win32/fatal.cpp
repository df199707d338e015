// A windowed Windows program has no console: the failure is shown in a message box as well.
#include "desktop/fatal.hpp"

#include <windows.h>

#include <cstdio>

#include "desktop/win32/main_thread.hpp"
#include "platform/windows/process_end.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop {

void report_setup_failure(std::string_view product_name, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // The client is over: its tray icon goes before the message shows, and its windows once the
  // user has read it, since the process then ends without unwinding.
  platform::windows::run_process_end_hooks();
  using platform::windows::wide_from_utf8;
  MessageBoxW(nullptr, wide_from_utf8(text).c_str(), wide_from_utf8(product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  win32::destroy_thread_windows();
}

}  // namespace tovi::desktop
