// Start of the process's log: the folder "logs" in the user data folder, the level specification
// from TOVI_LOG, the rotating file output, and the start-up line.
#pragma once

#include <string>

#include "handle/app_handle.hpp"
#include "logging/log.hpp"
#include "logging/rotating_file_sink.hpp"
#include "util/expected.hpp"

namespace tovi::logging {

inline constexpr const char* kLevelEnvVar = "TOVI_LOG";

// The level specification in TOVI_LOG; "info" when it is unset, not UTF-8 or unreadable.
LevelSpec level_spec_from_env();

struct LoggingOptions {
  LogClock clock;  // empty: the system clock
};

// Sets up the log once, at start. On failure the error text says why and lines stay dropped.
Expected<void, std::string> init_logging(const AppHandle& app, LoggingOptions options = {});

}  // namespace tovi::logging
