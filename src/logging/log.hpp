// The logging facade every log site uses: level and target are tested before anything is
// formatted, and lines are dropped until an output is installed (init_logging or a test).
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace tovi::logging {

// Most severe first; Off admits nothing.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level) noexcept;

// A level specification: "info", "debug", or per-target refinements as in
// "tovi_lib::ws=debug,tovi_lib::auth=trace,warn". A target entry applies to that module and the
// modules below it ("a::b" covers "a::b::c"); the longest matching entry wins.
struct LevelSpec {
  Level default_level = Level::Info;
  std::vector<std::pair<std::string, Level>> targets;

  // Strict: any entry that is not a level name (or target=level) makes the whole text unreadable.
  static std::optional<LevelSpec> parse(std::string_view text);
  Level level_for(std::string_view target) const;
  Level max_level() const;
};

// Installs the one output of the process; every logger shares `sink`. Replaces an earlier output.
void install(std::shared_ptr<spdlog::sinks::sink> sink, LevelSpec spec);
// Removes the output: later lines are dropped again.
void uninstall();

bool enabled(Level level, std::string_view target) noexcept;
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tovi::logging
