/*
 * Keeps the process's single log output and its level specification in one registry guarded by a
 * shared mutex, with an atomic maximum level checked before the lock. enabled tests that atomic
 * first and takes the shared lock only to apply the per-target level. write finds or creates one
 * spdlog logger per target; each is set to its target's level and shares the installed sink.
 * install replaces the sink, the specification and the cached loggers together, and uninstall
 * installs no sink and then flushes the old one.
 */
#include "logging/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tovi::logging {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Off:
      break;
  }
  return spdlog::level::off;
}

std::optional<Level> parse_level(std::string_view s) {
  std::string lower;
  // Lower-cases ASCII letters only, so "WARN" and "Warning" both match; other bytes are compared
  // as they are.
  for (char c : s) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Registry {
  std::shared_mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> sink;
  LevelSpec spec;
  // One logger per target, made on first use with the target's level.
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Most verbose level any target admits; Off while nothing is installed, so the common case of a
// filtered line costs one atomic load.
std::atomic<int> g_max_level{static_cast<int>(Level::Off)};

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

// Entries are split on commas and trimmed, and empty ones, as in "a=debug,,warn", are skipped. A
// bare level sets the default, so a later one overrides an earlier one; that text gives default
// Warn with target a at Debug. Text with no entry at all, such as "" or " , ", is refused.
std::optional<LevelSpec> LevelSpec::parse(std::string_view text) {
  LevelSpec spec;
  bool saw_entry = false;
  while (true) {
    auto comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    if (!entry.empty()) {
      saw_entry = true;
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(entry);
        if (!level) return std::nullopt;
        spec.default_level = *level;
      } else {
        std::string_view target = trim(entry.substr(0, eq));
        auto level = parse_level(trim(entry.substr(eq + 1)));
        if (target.empty() || !level) return std::nullopt;
        spec.targets.emplace_back(std::string(target), *level);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!saw_entry) return std::nullopt;
  return spec;
}

Level LevelSpec::level_for(std::string_view target) const {
  Level level = default_level;
  size_t best = 0;
  bool found = false;
  for (const auto& [prefix, l] : targets) {
    // A prefix matches only whole path segments: "a::b" covers "a::b" and "a::b::c" but not
    // "a::bc".
    bool matches = target == prefix || (target.size() > prefix.size() && target.starts_with(prefix) &&
                                        target.substr(prefix.size()).starts_with("::"));
    // Because the test is >=, when two entries have the same length, as with a target given twice,
    // the later one wins.
    if (matches && (!found || prefix.size() >= best)) {
      level = l;
      best = prefix.size();
      found = true;
    }
  }
  return level;
}

Level LevelSpec::max_level() const {
  Level max = default_level;
  // Level values grow with verbosity, so the maximum is the most verbose level any entry admits.
  for (const auto& entry : targets) max = std::max(max, entry.second);
  return max;
}

void install(std::shared_ptr<spdlog::sinks::sink> sink, LevelSpec spec) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.sink = std::move(sink);
  r.spec = std::move(spec);
  // Cached loggers hold the old sink and the old levels, so they are dropped and rebuilt on the
  // next write.
  r.loggers.clear();
  g_max_level.store(static_cast<int>(r.sink ? r.spec.max_level() : Level::Off), std::memory_order_release);
}

void uninstall() {
  std::shared_ptr<spdlog::sinks::sink> sink;
  {
    std::shared_lock lock(registry().mutex);
    sink = registry().sink;
  }
  // The shared lock above is already released, which install needs because it takes the same mutex
  // exclusively.
  install(nullptr, LevelSpec{});
  // What the output still holds goes out now: after this, nothing writes to it again.
  if (sink) sink->flush();
}

bool enabled(Level level, std::string_view target) noexcept {
  // Lower values are more severe, and a line passes when its value is at most the target's level:
  // Info (3) against the spec "warn" (2) is dropped.
  if (level == Level::Off || static_cast<int>(level) > g_max_level.load(std::memory_order_acquire))
    return false;
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  return r.sink && static_cast<int>(level) <= static_cast<int>(r.spec.level_for(target));
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& r = registry();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::shared_lock lock(r.mutex);
    if (!r.sink) return;
    auto it = r.loggers.find(std::string(target));
    if (it != r.loggers.end()) logger = it->second;
  }
  if (!logger) {
    std::unique_lock lock(r.mutex);
    // The sink is checked again because uninstall may have run between releasing the shared lock
    // and taking this one. The slot is checked again because another thread may have created the
    // logger in that gap.
    if (!r.sink) return;
    auto& slot = r.loggers[std::string(target)];
    if (!slot) {
      slot = std::make_shared<spdlog::logger>(std::string(target), r.sink);
      slot->set_level(to_spdlog(r.spec.level_for(target)));
    }
    logger = slot;
  }
  // Runs outside the lock; the shared_ptr keeps the logger and its sink alive even if install
  // clears the map meanwhile. The logger's own level, set from the spec, filters calls that
  // skipped enabled.
  logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace tovi::logging
