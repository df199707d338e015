/*
 * Writes each formatted line to the current log file, opening it lazily and rotating it before a
 * line. A file is rotated when it has grown past kMaxLogFileBytes or when the local date differs
 * from that of reference_, the moment the file was opened or last rotated. Rotation renames the
 * open file to a free stamped name built from reference_, reopens the current name emptied, and
 * hands a cleanup request to a background thread. That thread starts on the first request and
 * compares counted requests with completed runs, which lets wait_for_cleanup and the destructor
 * tell when every request so far is done. File state is touched only from sink_it_, under
 * base_sink's mutex; the cleanup counters are guarded by cleanup_mutex_.
 */
#include "logging/rotating_file_sink.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

#include "logging/format.hpp"
#include "logging/log_file_names.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::logging {
namespace {

// The local year and day of year; two pairs are equal only on the same local calendar day.
std::pair<int, int> local_date(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year, local.tm_yday};
}

// The log cannot log its own troubles; standard error is where they go.
void report(std::string_view what, const std::filesystem::path& path, int err) {
  fmt::print(stderr, "tovi log: {} {}: {}\n", what, path_to_utf8(path), os_message(err));
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path dir, LogClock clock)
    : base_sink(std::make_unique<LineFormatter>()),
      dir_(std::move(dir)),
      current_(dir_ / std::string(kCurrentLogFileName)),
      clock_(clock ? std::move(clock) : LogClock([] { return std::chrono::system_clock::now(); })) {}

RotatingFileSink::~RotatingFileSink() {
  {
    // stopping_ is set under the lock so the cleaner cannot miss it between its check and its
    // wait.
    std::lock_guard lock(cleanup_mutex_);
    stopping_ = true;
  }
  cleanup_cv_.notify_all();
  // The cleaner finishes any requests still outstanding before it returns, so this join can wait
  // out one last deletion run.
  if (cleaner_.joinable()) cleaner_.join();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // One clock reading per line serves both the rotation check and the new reference_, so the two
  // agree.
  const auto now = clock_();
  // If the file cannot be opened, the line is dropped and the next line tries to open it again.
  if (!file_.is_open() && !open_current(now)) return;
  // The size check is strictly greater and happens before the write, so the line that crosses the
  // limit still goes in; a file can exceed 10 MiB by up to one line.
  if (size_ > kMaxLogFileBytes || local_date(now) != local_date(reference_)) {
    // If only the rename failed, the old file is still open and takes the line. If the reopen
    // failed, no file is open and the line is dropped.
    if (!rotate(now) && !file_.is_open()) return;
  }
  const auto written = file_.write_all(std::string_view(line.data(), line.size()));
  // Bytes from a partial write are counted too, so size_ keeps following the file.
  size_ += written.written;
  if (written.error != 0) report("cannot write to", current_, written.error);
}

bool RotatingFileSink::open_current(std::chrono::system_clock::time_point now) {
  // Opens for appending, not truncating: a current file left by an earlier run is continued and
  // its size taken over. Its date, however, counts from now.
  if (int err = file_.open(current_, false); err != 0) {
    report("cannot open", current_, err);
    return false;
  }
  size_ = file_.size();
  reference_ = now;
  // Every open requests pruning, which also tidies rotated files left by earlier runs.
  request_cleanup();
  return true;
}

// False when the line cannot go to a fresh current file. When only the rename failed, the old file
// is still open and takes the line, so nothing is lost; the next line tries the rotation again.
bool RotatingFileSink::rotate(std::chrono::system_clock::time_point now) {
  // The name is stamped with reference_, when this file began, not with now. A file rotated just
  // after midnight therefore carries the previous day's stamp.
  const auto rotated = dir_ / free_rotated_name(dir_, reference_);
  if (int err = rename_log_file(current_, rotated); err != 0) {
    report("cannot rotate", current_, err);
    return false;
  }
  // The file is closed only after the rename succeeded, so a failed rename leaves it open for the
  // line.
  file_.close();
  if (int err = file_.open(current_, true); err != 0) {
    report("cannot open", current_, err);
    // file_ is now closed, so sink_it_ drops the line and the next line reopens the file through
    // open_current.
    return false;
  }
  size_ = 0;
  reference_ = now;
  request_cleanup();
  return true;
}

void RotatingFileSink::request_cleanup() {
  std::lock_guard lock(cleanup_mutex_);
  // The thread is started under the same lock as the counters, so two requests can never start two
  // threads.
  if (!cleaner_.joinable()) cleaner_ = std::thread([this] { cleanup_loop(); });
  // Requests are counted, not queued: several pending requests are served by a single run.
  ++cleanup_requested_;
  cleanup_cv_.notify_all();
}

void RotatingFileSink::cleanup_loop() {
  std::unique_lock lock(cleanup_mutex_);
  while (true) {
    cleanup_cv_.wait(lock, [this] { return stopping_ || cleanup_done_ < cleanup_requested_; });
    // Reached with stopping_ set only when nothing is pending; pending work is finished first even
    // while stopping.
    if (cleanup_done_ == cleanup_requested_) return;  // stopping with nothing left to do
    // A snapshot: requests that arrive during the run raise cleanup_requested_ past target and
    // cause another run.
    const auto target = cleanup_requested_;
    // The lock is released during the deletions, so request_cleanup from the sink never waits on
    // the filesystem.
    lock.unlock();
    remove_old_rotated_files(dir_, kRotatedFilesKept);
    lock.lock();
    cleanup_done_ = target;
    // Wakes wait_for_cleanup, which waits on the same condition variable.
    cleanup_cv_.notify_all();
  }
}

void RotatingFileSink::wait_for_cleanup() {
  std::unique_lock lock(cleanup_mutex_);
  // Returns at once when no request has been made yet.
  cleanup_cv_.wait(lock, [this] { return cleanup_done_ >= cleanup_requested_; });
}

}  // namespace tovi::logging
