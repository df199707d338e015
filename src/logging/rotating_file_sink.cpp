#include "logging/rotating_file_sink.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "logging/format.hpp"
#include "logging/log_file_names.hpp"

namespace tovi::logging {
namespace {

std::pair<int, int> local_date(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year, local.tm_yday};
}

// The operator's activity is nobody else's business.
constexpr mode_t kLogFileMode = 0600;

// The log cannot log its own troubles; standard error is where they go.
void report(std::string_view what, const std::filesystem::path& path, int err) {
  fmt::print(stderr, "tovi log: {} {}: {}\n", what, path.native(), std::system_category().message(err));
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path dir, LogClock clock)
    : base_sink(std::make_unique<LineFormatter>()),
      dir_(std::move(dir)),
      current_(dir_ / std::string(kCurrentLogFileName)),
      clock_(clock ? std::move(clock) : LogClock([] { return std::chrono::system_clock::now(); })) {}

RotatingFileSink::~RotatingFileSink() {
  {
    std::lock_guard lock(cleanup_mutex_);
    stopping_ = true;
  }
  cleanup_cv_.notify_all();
  if (cleaner_.joinable()) cleaner_.join();
  if (fd_ >= 0) ::close(fd_);
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  const auto now = clock_();
  if (fd_ < 0 && !open_current(now)) return;
  if (size_ > kMaxLogFileBytes || local_date(now) != local_date(reference_)) {
    if (!rotate(now) && fd_ < 0) return;
  }
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      report("cannot write to", current_, errno);
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
}

bool RotatingFileSink::open_current(std::chrono::system_clock::time_point now) {
  fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
  if (fd_ < 0) {
    report("cannot open", current_, errno);
    return false;
  }
  struct stat st {};
  const bool known = ::fstat(fd_, &st) == 0;
  size_ = known ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A file an earlier version left readable by others is closed to them now.
  if (known && (st.st_mode & 077) != 0) ::fchmod(fd_, kLogFileMode);
  reference_ = now;
  request_cleanup();
  return true;
}

// False when the line cannot go to a fresh current file. When only the rename failed, the old file
// is still open and takes the line, so nothing is lost; the next line tries the rotation again.
bool RotatingFileSink::rotate(std::chrono::system_clock::time_point now) {
  const auto rotated = dir_ / free_rotated_name(dir_, reference_);
  if (::rename(current_.c_str(), rotated.c_str()) != 0) {
    report("cannot rotate", current_, errno);
    return false;
  }
  ::close(fd_);
  fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, kLogFileMode);
  if (fd_ < 0) {
    report("cannot open", current_, errno);
    return false;
  }
  size_ = 0;
  reference_ = now;
  request_cleanup();
  return true;
}

void RotatingFileSink::request_cleanup() {
  std::lock_guard lock(cleanup_mutex_);
  if (!cleaner_.joinable()) cleaner_ = std::thread([this] { cleanup_loop(); });
  ++cleanup_requested_;
  cleanup_cv_.notify_all();
}

void RotatingFileSink::cleanup_loop() {
  std::unique_lock lock(cleanup_mutex_);
  while (true) {
    cleanup_cv_.wait(lock, [this] { return stopping_ || cleanup_done_ < cleanup_requested_; });
    if (cleanup_done_ == cleanup_requested_) return;  // stopping with nothing left to do
    const auto target = cleanup_requested_;
    lock.unlock();
    remove_old_rotated_files(dir_, kRotatedFilesKept);
    lock.lock();
    cleanup_done_ = target;
    cleanup_cv_.notify_all();
  }
}

void RotatingFileSink::wait_for_cleanup() {
  std::unique_lock lock(cleanup_mutex_);
  cleanup_cv_.wait(lock, [this] { return cleanup_done_ >= cleanup_requested_; });
}

}  // namespace tovi::logging
