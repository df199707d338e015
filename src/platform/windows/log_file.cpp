// Windows: the log file is shared for reading, writing and deletion, so it can be renamed while
// open as on Linux (rotation renames it before closing it) and read by anyone meanwhile.
#include "logging/log_file.hpp"

#include <windows.h>

namespace tovi::logging {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

int LogFile::open(const std::filesystem::path& path, bool truncate) {
  close();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

std::uint64_t LogFile::size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(as_handle(handle_), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

LogFile::WriteResult LogFile::write_all(std::string_view data) {
  WriteResult result;
  while (!data.empty()) {
    // An offset of all ones writes at the end of the file, whoever else appended meanwhile.
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD n = 0;
    if (!WriteFile(as_handle(handle_), data.data(), static_cast<DWORD>(data.size()), &n, &at_end)) {
      result.error = static_cast<int>(GetLastError());
      return result;
    }
    if (n == 0) {
      result.error = ERROR_WRITE_FAULT;
      return result;
    }
    data.remove_prefix(n);
    result.written += n;
  }
  return result;
}

void LogFile::close() {
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

int rename_log_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), 0) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace tovi::logging
