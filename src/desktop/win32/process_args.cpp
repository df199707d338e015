// The process's command line on Windows, split as the C runtime splits it.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "desktop/app.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop {

std::vector<std::string> read_process_args() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(platform::windows::utf8_from_wide(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace tovi::desktop
