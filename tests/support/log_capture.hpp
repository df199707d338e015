// Captures every admitted log line for the life of the object, so tests can assert exact lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/log.hpp"

namespace tovi::test {

struct CapturedLine {
  logging::Level level;
  std::string target;
  std::string message;
  std::string line;  // the full formatted line, without its line end
};

class LogCapture {
 public:
  // `spec` as TOVI_LOG would give it; defaults to everything.
  explicit LogCapture(std::string_view spec = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> lines() const;
  // Messages only, in order, optionally only those of one level.
  std::vector<std::string> messages() const;
  std::vector<std::string> messages(logging::Level level) const;
  bool contains(logging::Level level, std::string_view target, std::string_view message) const;
  void clear();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovi::test
