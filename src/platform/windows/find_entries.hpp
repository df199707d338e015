// Walking a folder with FindFirstFileExW: each entry's attributes are its own, a link's never those of
// what it leads to (the standard library, with mingw-w64, takes no link for one).
#pragma once

#include <windows.h>

#include <filesystem>

namespace tovi::platform::windows {

// Calls `each` with every entry found for `pattern` ("." and ".." included, as the system gives them).
template <typename Each>
void for_each_found(const std::filesystem::path& pattern, Each each) {
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    each(found);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace tovi::platform::windows
