// Linux: plain file descriptors; a file opened with O_APPEND may be renamed while open.
#include "logging/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovi::logging {

// Any descriptor already open is closed first. Returns 0, or the errno of the failed open;
// O_APPEND puts every write at the current end of the file.
int LogFile::open(const std::filesystem::path& path, bool truncate) {
  close();
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

std::uint64_t LogFile::size() const {
  struct stat st {};
  // Gives 0 when fstat fails, which includes a closed handle.
  return ::fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Repeats partial writes until all data is written and retries on EINTR. On any other error it
// stops and returns that errno with the byte count written so far.
LogFile::WriteResult LogFile::write_all(std::string_view data) {
  WriteResult result;
  while (!data.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    data.remove_prefix(static_cast<size_t>(n));
    result.written += static_cast<std::uint64_t>(n);
  }
  return result;
}

void LogFile::close() {
  // A closed handle is left alone, so calling close again does nothing.
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

int rename_log_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Returns 0 on success, otherwise errno.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace tovi::logging
