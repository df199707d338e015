// The product's log line: "[{time}] {LEVEL} [{module}] {message}", local time with milliseconds.
#pragma once

#include <spdlog/formatter.h>

#include <chrono>
#include <string>
#include <string_view>

#include "logging/log.hpp"

namespace tovi::logging {

// Writes one line without its line end into `out`. An empty module path is written "<unnamed>".
void format_log_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                     std::string_view module_path, std::string_view message);

// spdlog formatter around format_log_line; appends the line feed.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

Level from_spdlog(int spdlog_level) noexcept;

}  // namespace tovi::logging
