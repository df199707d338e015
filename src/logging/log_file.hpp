// The current log file as the rotating output uses it: opened for appending (or emptied), written
// whole without a buffer, its size read, and renamed while it is open. Each system has its own
// implementation: file descriptors on Linux; on Windows a handle that lets the open file be renamed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tovi::logging {

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { close(); }

  // Opens `path` for appending, made when missing; `truncate` empties it. 0 or the system's error code.
  int open(const std::filesystem::path& path, bool truncate);
  bool is_open() const { return handle_ != kClosed; }
  // The file's present size, 0 when it cannot be read.
  std::uint64_t size() const;
  struct WriteResult {
    int error = 0;  // 0 or the system's error code
    std::uint64_t written = 0;
  };
  // Appends all of `data`; on an error, what went out before it still counts as written.
  WriteResult write_all(std::string_view data);
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

// Renames a file, open or not. 0 or the system's error code.
int rename_log_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovi::logging
