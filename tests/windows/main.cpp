// The Windows test program. Run as `tovi_windows_tests --install-child INSTALLER` it is instead the
// client whose install step the Install cases watch from outside: were the step to return, the
// child would end with 3, not 0.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/install.hpp"

int main(int argc, char** argv) {
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargc == 3 && std::wstring_view(wargv[1]) == L"--install-child") {
    auto result = tovi::platform::install_update(std::filesystem::path(wargv[2]));
    std::fprintf(stderr, "install step returned: %s\n", result ? "success" : result.error().c_str());
    return 3;
  }
  LocalFree(wargv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
