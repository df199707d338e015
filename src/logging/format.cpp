/*
 * Turns spdlog records into the product's log line. Each record's spdlog level is mapped to the
 * product's Level, and format_log_line builds the line with local time and milliseconds.
 * LineFormatter then copies that line, with a line feed, into spdlog's buffer.
 */
#include "logging/format.hpp"

#include <fmt/chrono.h>

#include <ctime>

namespace tovi::logging {

Level from_spdlog(int spdlog_level) noexcept {
  switch (spdlog_level) {
    case spdlog::level::trace:
      return Level::Trace;
    case spdlog::level::debug:
      return Level::Debug;
    case spdlog::level::info:
      return Level::Info;
    case spdlog::level::warn:
      return Level::Warn;
    case spdlog::level::err:
    // spdlog's err and critical both become Error; off and any unknown value give Off.
    case spdlog::level::critical:
      return Level::Error;
    default:
      return Level::Off;
  }
}

void format_log_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                     std::string_view module_path, std::string_view message) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(time);
  std::tm local{};
  // localtime_r is the POSIX reentrant form, so lines formatted at the same time on different
  // threads do not share std::localtime's static result.
  localtime_r(&seconds, &local);
  auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
  // Before the epoch the remainder is negative: -1500 ms leaves -500, which becomes 500 here.
  if (millis < 0) millis += 1000;
  fmt::format_to(std::back_inserter(out), "[{:%Y-%m-%d %H:%M:%S}.{:03}] {} [{}] {}", local, millis,
                 level_name(level), module_path.empty() ? std::string_view("<unnamed>") : module_path,
                 message);
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  std::string line;
  format_log_line(line, msg.time, from_spdlog(msg.level),
                  std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                  std::string_view(msg.payload.data(), msg.payload.size()));
  line.push_back('\n');
  dest.append(line.data(), line.data() + line.size());
}

// The formatter holds no state, so a new one is a full copy.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const { return std::make_unique<LineFormatter>(); }

}  // namespace tovi::logging
