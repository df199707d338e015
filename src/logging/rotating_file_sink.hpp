// The log file output: every line goes straight to tovi_rCURRENT.log with one write, no buffer;
// before a line the file is rotated when it is past the size limit or the local date changed
// since it was opened or last rotated. Old rotated files are deleted on a thread of the sink's own.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "logging/log_file.hpp"

namespace tovi::logging {

// "Now" as the rotation rule sees it; tests move it across midnight.
using LogClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::uint64_t kMaxLogFileBytes = 10'485'760;
inline constexpr std::size_t kRotatedFilesKept = 7;

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `dir` must exist; nothing is opened until the first line. An empty clock means the system's.
  explicit RotatingFileSink(std::filesystem::path dir, LogClock clock = {});
  ~RotatingFileSink() override;

  const std::filesystem::path& dir() const { return dir_; }
  // Blocks until the deletions handed to the background thread so far are done.
  void wait_for_cleanup();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  bool open_current(std::chrono::system_clock::time_point now);
  bool rotate(std::chrono::system_clock::time_point now);
  void request_cleanup();
  void cleanup_loop();

  const std::filesystem::path dir_;
  const std::filesystem::path current_;
  const LogClock clock_;

  // Guarded by base_sink's mutex.
  LogFile file_;
  std::uint64_t size_ = 0;
  std::chrono::system_clock::time_point reference_{};

  std::mutex cleanup_mutex_;
  std::condition_variable cleanup_cv_;
  std::uint64_t cleanup_requested_ = 0;
  std::uint64_t cleanup_done_ = 0;
  bool stopping_ = false;
  std::thread cleaner_;
};

}  // namespace tovi::logging
