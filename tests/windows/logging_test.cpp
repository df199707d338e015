// The log on Windows: the start-up line and warnings in the current file, and rotation of the open
// file with its naming and retention.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "aumid/aumid.hpp"
#include "logging/init.hpp"
#include "logging/log.hpp"
#include "logging/log_file_names.hpp"
#include "logging/rotating_file_sink.hpp"
#include "platform/windows/system_text.hpp"
#include "support/local_time.hpp"
#include "tovi/build_info.hpp"
#include "util/path_text.hpp"
#include "windows/support.hpp"

namespace tovi::test::windows {
namespace {

namespace fs = std::filesystem;
using platform::windows::system_message;
using test::local_time;

// Each test gets a uniquely named TestApp, so its folder under APPDATA is its own. TearDown
// uninstalls the logging first, detaching the sink the test set up, and only then removes the
// folder.
class Logging : public ::testing::Test {
 protected:
  void TearDown() override {
    tovi::logging::uninstall();
    std::error_code ec;
    // The error_code overload throws nothing if the folder was never made.
    fs::remove_all(roaming / wide(app.identity().identifier), ec);
  }

  TestApp app{unique_name("日志")};
  fs::path roaming = fs::path(env(L"APPDATA"));
};

TEST_F(Logging, StartLineAndWarningsGoToTheCurrentFileAsUtf8LinesWithLineFeeds) {
  auto started = tovi::logging::init_logging(app);
  ASSERT_TRUE(started) << started.error();
  fs::path dir = roaming / wide(app.identity().identifier) / L"logs";
  ASSERT_TRUE(fs::is_directory(dir));

  // A denied registry write, so the identity's warning has to find its way into the file.
  std::string id = unique_name("denied-logged");
  ASSERT_NO_FATAL_FAILURE(make_write_denied_key(id));
  tovi::aumid::register_aumid(id, "禾朔短信助手");
  tovi::logging::debug("tovi_lib::unread", "[unread] count={}", 3);  // below the default level

  const std::string text = read_file(dir / L"tovi_rCURRENT.log");
  EXPECT_EQ(text.find('\r'), std::string::npos) << "one line feed ends a line, nothing else";
  auto lines = lines_of(text);
  // Exactly two lines are expected: the start line and the registry warning. The debug line must
  // not appear.
  ASSERT_EQ(lines.size(), 2u) << text;
  // A bracketed local time with milliseconds, followed by one space.
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "INFO \\[tovi_lib::logging\\] .*"))) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(std::string("] application started (v") + tovi::build_info::version + ", " +
                                 tovi::build_info::build_kind + ", log dir: " + tovi::path_to_utf8(dir) +
                                 ")"))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "WARN \\[tovi_lib::aumid::win\\] .*")))
      << lines[1];
  // 0x80070005 is ERROR_ACCESS_DENIED wrapped as an HRESULT, and the text that follows is the
  // system's message for that error.
  EXPECT_TRUE(lines[1].ends_with("] [tovi] AUMID registry registration failed: HRESULT(0x80070005): " +
                                 system_message(ERROR_ACCESS_DENIED)))
      << lines[1];
}

TEST_F(Logging, TheOpenFileIsRotatedAtMidnightAndSevenRotatedFilesRemain) {
  fs::path dir = roaming / wide(app.identity().identifier) / L"logs";
  fs::create_directories(dir);
  // Each line a day after the one before, so each line after the first rotates.
  auto day = local_time(2025, 3, 1, 9, 30, 0);
  auto now = day;
  // The clock lambda captures now by reference, so each assignment to now moves the sink's time.
  auto sink = std::make_shared<tovi::logging::RotatingFileSink>(dir, [&now] { return now; });
  tovi::logging::install(sink, tovi::logging::LevelSpec{});

  // The lines are written at 09:30 on March 1 to 10. Each line after the first crosses midnight
  // and rotates the open file, which is named after the time it was opened. That gives nine
  // rotated files, March 1 to 9; retention deletes March 1 and 2.
  for (int i = 0; i < 10; ++i) {
    now = day + std::chrono::hours(24 * i);
    tovi::logging::warn("tovi_lib::ws", "line {}", i);
  }
  // The folder is listed only after this wait, so the listing shows it after retention has run.
  sink->wait_for_cleanup();

  EXPECT_TRUE(lines_of(read_file(dir / L"tovi_rCURRENT.log")).back().ends_with("line 9"));
  std::vector<std::string> rotated;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = tovi::path_to_utf8(entry.path().filename());
    if (name != tovi::logging::kCurrentLogFileName) rotated.push_back(name);
  }
  // directory_iterator's order is unspecified, so the names are sorted before the comparison.
  std::sort(rotated.begin(), rotated.end());
  // Ten lines made nine rotated files, each named after the day its file was opened; the seven
  // newest remain.
  const std::vector<std::string> expected = {
      "tovi_r2025-03-03_09-30-00.log", "tovi_r2025-03-04_09-30-00.log", "tovi_r2025-03-05_09-30-00.log",
      "tovi_r2025-03-06_09-30-00.log", "tovi_r2025-03-07_09-30-00.log", "tovi_r2025-03-08_09-30-00.log",
      "tovi_r2025-03-09_09-30-00.log",
  };
  EXPECT_EQ(rotated, expected);
  EXPECT_EQ(lines_of(read_file(dir / L"tovi_r2025-03-09_09-30-00.log")).size(), 1u);
  EXPECT_TRUE(read_file(dir / L"tovi_r2025-03-09_09-30-00.log").ends_with("] WARN [tovi_lib::ws] line 8\n"));
}

TEST_F(Logging, ARotatedNameThatIsTakenGetsARestartNumber) {
  fs::path dir = roaming / wide(app.identity().identifier) / L"logs";
  fs::create_directories(dir);
  // A file opened at 23:59:59 on March 1 would rotate to exactly the name created below. Two
  // seconds later, at 00:00:01 on March 2, the rotation finds the name taken and adds
  // .restart-0000, leaving the earlier run's file untouched.
  auto now = local_time(2025, 3, 1, 23, 59, 59);
  auto sink = std::make_shared<tovi::logging::RotatingFileSink>(dir, [&now] { return now; });
  tovi::logging::install(sink, tovi::logging::LevelSpec{});
  std::ofstream(dir / L"tovi_r2025-03-01_23-59-59.log", std::ios::binary) << "an earlier run's\n";

  tovi::logging::warn("tovi_lib::ws", "before midnight");
  now += std::chrono::seconds(2);
  tovi::logging::warn("tovi_lib::ws", "after midnight");

  EXPECT_EQ(read_file(dir / L"tovi_r2025-03-01_23-59-59.log"), "an earlier run's\n");
  EXPECT_TRUE(read_file(dir / L"tovi_r2025-03-01_23-59-59.restart-0000.log").ends_with("before midnight\n"));
  auto current = lines_of(read_file(dir / L"tovi_rCURRENT.log"));
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(current[0].ends_with("after midnight"));
}

}  // namespace
}  // namespace tovi::test::windows
