/*
 * Collects log records in memory through an spdlog sink that the logging module installs for the
 * object's life and removes when it is destroyed. Each record keeps its level, target, message and
 * formatted line, and the query methods work on a copy of the list.
 */
#include "support/log_capture.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "logging/format.hpp"

namespace tovi::test {

// base_sink already serialises sink_it_ calls with its own mutex; lines_mutex also guards the
// readers and clear(), which do not go through the sink.
struct LogCapture::Impl : spdlog::sinks::base_sink<std::mutex> {
  mutable std::mutex lines_mutex;
  std::vector<CapturedLine> lines;

  void sink_it_(const spdlog::details::log_msg& msg) override {
    CapturedLine l;
    l.level = logging::from_spdlog(msg.level);
    l.target.assign(msg.logger_name.data(), msg.logger_name.size());
    l.message.assign(msg.payload.data(), msg.payload.size());
    logging::format_log_line(l.line, msg.time, l.level, l.target, l.message);
    std::lock_guard lock(lines_mutex);
    lines.push_back(std::move(l));
  }
  void flush_() override {}
};

LogCapture::LogCapture(std::string_view spec) : impl_(std::make_shared<Impl>()) {
  auto parsed = logging::LevelSpec::parse(spec);
  // A spec that does not parse falls back to a default-constructed LevelSpec instead of throwing.
  logging::install(impl_, parsed ? *parsed : logging::LevelSpec{});
}

LogCapture::~LogCapture() { logging::uninstall(); }

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard lock(impl_->lines_mutex);
  return impl_->lines;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (auto& l : lines()) out.push_back(l.message);
  return out;
}

std::vector<std::string> LogCapture::messages(logging::Level level) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.level == level) out.push_back(l.message);
  return out;
}

bool LogCapture::contains(logging::Level level, std::string_view target, std::string_view message) const {
  for (auto& l : lines())
    if (l.level == level && l.target == target && l.message == message) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(impl_->lines_mutex);
  impl_->lines.clear();
}

}  // namespace tovi::test
