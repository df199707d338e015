// The logging facade: nothing is formatted for a line the level specification filters out, nothing is
// kept before an output is installed, and per-target levels match whole module path segments.
#include <gtest/gtest.h>

#include <atomic>

#include "logging/log.hpp"
#include "support/log_capture.hpp"

using tovi::logging::Level;
using tovi::logging::LevelSpec;
using tovi::test::LogCapture;

namespace {

// Reset at the start of each test that reads it, since the counter outlives single tests.
std::atomic<int> g_formatted{0};

// An argument that counts how often it is formatted.
struct Counted {};

}  // namespace

// Writes the fixed text "counted" through the string_view formatter and counts each call. A count
// of zero proves a filtered line was never formatted.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted&, fmt::format_context& ctx) const {
    g_formatted.fetch_add(1);
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

// Under "tovi_lib::ws=debug,warn", auth falls to the warn default, so its debug and info lines are
// filtered. ws admits debug but not trace. After that, exactly the two admitted lines are
// formatted.
TEST(LoggingFacade, FilteredLinesAreNeverFormatted) {
  LogCapture cap("tovi_lib::ws=debug,warn");
  g_formatted = 0;
  tovi::logging::debug("tovi_lib::auth", "{}", Counted{});
  tovi::logging::info("tovi_lib::auth", "{}", Counted{});
  tovi::logging::trace("tovi_lib::ws", "{}", Counted{});
  EXPECT_EQ(g_formatted.load(), 0);
  EXPECT_TRUE(cap.lines().empty());

  tovi::logging::debug("tovi_lib::ws", "a {}", Counted{});
  tovi::logging::warn("tovi_lib::auth", "b {}", Counted{});
  EXPECT_EQ(g_formatted.load(), 2);
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"a counted", "b counted"}));
}

// Before the capture exists and after its scope ends, Error is not enabled and nothing is
// formatted. Only the one line inside the scope raises the count.
TEST(LoggingFacade, LinesBeforeInstallAndAfterUninstallAreDropped) {
  g_formatted = 0;
  EXPECT_FALSE(tovi::logging::enabled(Level::Error, "tovi_lib::ws"));
  tovi::logging::error("tovi_lib::ws", "{}", Counted{});
  EXPECT_EQ(g_formatted.load(), 0);
  {
    LogCapture cap("info");
    tovi::logging::error("tovi_lib::ws", "kept {}", Counted{});
    EXPECT_TRUE(cap.contains(Level::Error, "tovi_lib::ws", "kept counted"));
    EXPECT_EQ(cap.lines().size(), 1u);
  }
  tovi::logging::error("tovi_lib::ws", "{}", Counted{});
  EXPECT_EQ(g_formatted.load(), 1);
  EXPECT_FALSE(tovi::logging::enabled(Level::Error, "tovi_lib::ws"));
}

// An entry matches its exact target or a target continuing with "::". "tovi_lib::wsx" and
// "tovi_lib::ws_state" therefore fall to the warn default, and the parent "tovi_lib" is not
// covered by its child's entry.
TEST(LoggingFacade, TargetEntriesMatchAtModuleBoundaries) {
  struct Case {
    std::string_view spec, target;
    Level level;
    bool admitted;
  };
  const Case cases[] = {
      {"tovi_lib::ws=debug,warn", "tovi_lib::ws", Level::Debug, true},
      {"tovi_lib::ws=debug,warn", "tovi_lib::ws::conn", Level::Debug, true},
      {"tovi_lib::ws=debug,warn", "tovi_lib::ws", Level::Trace, false},
      {"tovi_lib::ws=debug,warn", "tovi_lib::wsx", Level::Debug, false},
      {"tovi_lib::ws=debug,warn", "tovi_lib::wsx", Level::Warn, true},
      {"tovi_lib::ws=debug,warn", "tovi_lib::ws_state", Level::Info, false},
      {"tovi_lib::ws=debug,warn", "tovi_lib", Level::Info, false},
      {"tovi_lib::ws=debug,warn", "tovi_lib::auth", Level::Error, true},
      {"tovi_lib::ws=debug,warn", "tovi_lib::auth", Level::Info, false},
      // The longest matching entry wins, wherever it stands.
      {"tovi_lib::ws::conn=error,tovi_lib=trace", "tovi_lib::ws::conn", Level::Warn, false},
      {"tovi_lib::ws::conn=error,tovi_lib=trace", "tovi_lib::ws", Level::Trace, true},
      {"tovi_lib=trace,tovi_lib::ws=off", "tovi_lib::ws", Level::Error, false},
      {"tovi_lib=trace,tovi_lib::ws=off", "other", Level::Info, true},
      {"tovi_lib=trace,tovi_lib::ws=off", "other", Level::Debug, false},
  };
  for (const auto& c : cases) {
    LogCapture cap(c.spec);
    EXPECT_EQ(tovi::logging::enabled(c.level, c.target), c.admitted) << c.spec << " " << c.target;
    tovi::logging::log(c.level, c.target, "line");
    EXPECT_EQ(cap.contains(c.level, c.target, "line"), c.admitted) << c.spec << " " << c.target;
  }
}

// The cases show surrounding spaces are trimmed and "warning" is read as warn. Target entries
// alone leave the default at info. An empty text, a lone comma, an unknown level word or an empty
// target makes the whole specification unreadable.
TEST(LoggingFacade, LevelSpecificationsAreReadStrictly) {
  struct Case {
    std::string_view text;
    std::optional<Level> default_level;  // nullopt: unreadable
  };
  const Case cases[] = {
      {"info", Level::Info},         {"DEBUG", Level::Debug},
      {" warn ", Level::Warn},       {"warning", Level::Warn},
      {"off", Level::Off},           {"a::b=trace,error", Level::Error},
      {"a=debug", Level::Info},      {"", std::nullopt},
      {",", std::nullopt},           {"verbose", std::nullopt},
      {"debug,bogus", std::nullopt}, {"=debug", std::nullopt},
      {"a=loud", std::nullopt},
  };
  for (const auto& c : cases) {
    auto spec = LevelSpec::parse(c.text);
    ASSERT_EQ(spec.has_value(), c.default_level.has_value()) << c.text;
    if (spec) {
      EXPECT_EQ(spec->default_level, *c.default_level) << c.text;
    }
  }
}

// The timestamp varies, so only the tail is compared; the target appears there verbatim in
// brackets.
TEST(LoggingFacade, LineCarriesTargetAsModulePath) {
  LogCapture cap("info");
  tovi::logging::info("tovi_lib::auth::yudao", "signed in as {}", "op");
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string tail = " INFO [tovi_lib::auth::yudao] signed in as op";
  ASSERT_GE(lines[0].line.size(), tail.size());
  EXPECT_EQ(lines[0].line.substr(lines[0].line.size() - tail.size()), tail);
}

}  // namespace
