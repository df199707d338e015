// The log file: start-up line, appending across starts, rotation by date and size, rotated names,
// retention, TOVI_LOG, the line format and whole lines under concurrency.
#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "handle/app_handle.hpp"
#include "logging/format.hpp"
#include "logging/init.hpp"
#include "logging/log.hpp"
#include "logging/log_file_names.hpp"
#include "logging/rotating_file_sink.hpp"
#include "runtime/runtime.hpp"
#include "support/local_time.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tovi/build_info.hpp"
#include "user_data/user_data.hpp"

namespace fs = std::filesystem;
using std::chrono::system_clock;
using tovi::logging::Level;
using tovi::test::ScopedEnv;
using tovi::test::TempDir;

namespace {

// One runtime and one headless handle shared by every test in this file, built on first use. The
// first test checks that the startup line reports version 0.1.6, the version given here.
tovi::HeadlessAppHandle& app() {
  static tovi::rt::Runtime runtime(1);
  static tovi::HeadlessAppHandle handle({"禾朔短信助手", "cn.quorbent.tovi", "0.1.6"}, runtime);
  return handle;
}

using tovi::test::local_time;

// The time is kept as milliseconds in a shared atomic, so the clock handed to the logger and later
// calls to set() read and write the same value. A set() after start() therefore moves the clock
// the sink already holds, even while logging threads read it.
class FakeClock {
 public:
  explicit FakeClock(system_clock::time_point t) : now_(std::make_shared<std::atomic<long long>>(ms(t))) {}
  void set(system_clock::time_point t) { now_->store(ms(t)); }
  // The closure captures the shared pointer by value, so it stays usable after this FakeClock goes
  // out of scope, as long as the sink that holds it lives.
  tovi::logging::LogClock fn() const {
    return [now = now_] { return system_clock::time_point(std::chrono::milliseconds(now->load())); };
  }

 private:
  // Truncates to whole milliseconds, the finest unit the line format prints.
  static long long ms(system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  }
  std::shared_ptr<std::atomic<long long>> now_;
};

// Binary mode keeps any '\r' in the text, so the first test can check that lines end in a bare
// '\n'.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// std::getline adds no empty entry after a final newline, so the count equals the number of
// written lines.
std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Lists only the top level of the folder. A set makes comparisons independent of the order the
// directory is listed in.
std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Message part of a formatted line.
std::string message_of(const std::string& line) {
  // Matches a millisecond timestamp, an uppercase level and a bracketed module, then captures the
  // whole rest of the line. It is static so it is compiled once for all calls.
  static const std::regex re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] [A-Z]+ \[[^\]]*\] (.*)$)");
  std::smatch m;
  // A line that does not match comes back marked rather than failing here, so the equality check
  // that follows prints the bad line.
  return std::regex_match(line, m, re) ? m[1].str() : "<malformed: " + line + ">";
}

// Each test gets its own temporary data folder through the user data override. TearDown uninstalls
// the logger before clearing the override, so the next test starts with no output installed.
class LogFileTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so data is already derived from tmp.
  void SetUp() override { tovi::set_user_data_dir_override(data); }
  void TearDown() override {
    tovi::logging::uninstall();
    tovi::set_user_data_dir_override(std::nullopt);
  }

  // The error of the Expected is the text the tests compare against.
  tovi::Expected<void, std::string> start() { return tovi::logging::init_logging(app(), {clock.fn()}); }
  // Uninstalling first is required before installing again. An ASSERT inside a void helper only
  // returns from the helper; the test continues.
  void restart() {
    tovi::logging::uninstall();
    ASSERT_TRUE(start());
  }
  std::string startup_message() const {
    return fmt::format("application started (v{}, {}, log dir: {})", tovi::build_info::version,
                       tovi::build_info::build_kind, logs.string());
  }

  // Declared before data, logs and current because members are initialised in declaration order
  // and each path is derived from the one above it.
  TempDir tmp;
  fs::path data = tmp / "data";
  fs::path logs = data / "logs";
  fs::path current = logs / "tovi_rCURRENT.log";
  // Unsets TOVI_LOG for the test's lifetime, so a value in the developer's shell cannot change
  // which lines are written.
  ScopedEnv no_level{"TOVI_LOG", std::nullopt};
  // Start time 09:30:00 on 1 March, local time. This is the stamp the size-rotation tests expect
  // in rotated names.
  FakeClock clock{local_time(2025, 3, 1, 9, 30, 0)};
};

// The first start creates the logs folder holding only the current file. That file contains a
// single LF-terminated INFO line from tovi_lib::logging.
TEST_F(LogFileTest, FirstStartMakesTheFolderAndWritesTheStartupLineFirst) {
  auto r = start();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(file_names(logs), std::set<std::string>{"tovi_rCURRENT.log"});
  auto text = read_file(current);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto lines = read_lines(current);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] INFO \[tovi_lib::logging\] )");
  EXPECT_TRUE(std::regex_search(lines[0], re)) << lines[0];
  EXPECT_EQ(message_of(lines[0]), startup_message());
  EXPECT_EQ(startup_message(), "application started (v0.1.6, " + std::string(tovi::build_info::build_kind) +
                                   ", log dir: " + (tmp / "data" / "logs").string() + ")");
}

TEST_F(LogFileTest, TheLogIsReadableByTheOperatorAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the data folder lies in the user's own profile, closed to others by the "
                  "profile's permissions, and files have no Unix modes";
#endif
  // Masking with perms::all drops the setuid, setgid and sticky bits, so only the rwx modes are
  // compared.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  // What an earlier version left open to everybody is closed at the next start.
  fs::create_directories(logs);
  // The folders and file are opened up to 0755 and 0644 before the start, so tightening to 0700
  // and 0600 must come from init_logging itself.
  fs::permissions(data, fs::perms(0755));
  fs::permissions(logs, fs::perms(0755));
  std::ofstream(current) << "";
  fs::permissions(current, fs::perms(0644));
  ASSERT_TRUE(start());
  EXPECT_EQ(mode(data), fs::perms(0700));
  EXPECT_EQ(mode(logs), fs::perms(0700));
  EXPECT_EQ(mode(current), fs::perms(0600));
  // A file made by a rotation too.
  clock.set(local_time(2025, 3, 2, 0, 0, 1));
  tovi::logging::warn("tovi_lib::ws", "[ws] after midnight");
  ASSERT_EQ(file_names(logs).size(), 2u);
  for (const auto& e : fs::directory_iterator(logs)) EXPECT_EQ(mode(e.path()), fs::perms(0600)) << e.path();
}

// The restart appends to the file: startup, first run, startup, second run, with no rotation in
// between.
TEST_F(LogFileTest, SecondStartAppendsToTheSameFile) {
  ASSERT_TRUE(start());
  tovi::logging::warn("tovi_lib::ws", "[ws] first run");
  restart();
  tovi::logging::warn("tovi_lib::ws", "[ws] second run");
  auto lines = read_lines(current);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(message_of(lines[0]), startup_message());
  EXPECT_EQ(message_of(lines[1]), "[ws] first run");
  EXPECT_EQ(message_of(lines[2]), startup_message());
  EXPECT_EQ(message_of(lines[3]), "[ws] second run");
  EXPECT_EQ(file_names(logs).size(), 1u);
}

// Unset, empty, unknown or partly unreadable values all fall back to info, so the startup line is
// kept and debug is dropped. "tovi_lib::unread=debug,warn" drops the info startup line under its
// warn default but admits debug for that target. The warn line is expected in every case.
TEST_F(LogFileTest, LevelSpecificationComesFromTovLogAndFallsBackToInfo) {
  struct Case {
    std::optional<std::string> value;
    bool startup, debug;
  };
  const Case cases[] = {
      {std::nullopt, true, false},
      {"", true, false},
      {"verbose", true, false},
      {"debug,tovi_lib::ws=loud", true, false},  // one bad entry drops the whole value
      {"debug,\xff=trace", true, false},         // not text
      {"debug", true, true},
      {"DEBUG", true, true},
      {"tovi_lib::unread=debug,warn", false, true},
      {"warn", false, false},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps one case's lines out of the next case's file.
    TempDir dir;
    tovi::set_user_data_dir_override(dir.path());
    ScopedEnv env("TOVI_LOG", c.value);
    ASSERT_TRUE(start());
    tovi::logging::debug("tovi_lib::unread", "[unread] count={}", 3);
    tovi::logging::warn("tovi_lib::unread", "[unread] failed");
    // The output is removed before the file is read and before the next case installs a new one.
    tovi::logging::uninstall();
    std::vector<std::string> messages;
    for (auto& l : read_lines(dir / "logs" / "tovi_rCURRENT.log")) messages.push_back(message_of(l));
    std::vector<std::string> expected;
    if (c.startup)
      expected.push_back(fmt::format("application started (v{}, {}, log dir: {})", tovi::build_info::version,
                                     tovi::build_info::build_kind, (dir / "logs").string()));
    if (c.debug) expected.push_back("[unread] count=3");
    expected.push_back("[unread] failed");
    EXPECT_EQ(messages, expected) << (c.value ? *c.value : "<unset>");
  }
}

// Trace: the file opens at 23:59:50. The line at 00:00:05 on the next day rotates that file to the
// 23-59-50 stamp and opens a new one. The 23:00 line stays on the same day. On 4 March the next
// line rotates again, using the 00-00-05 opening stamp. Rotation comes before the write, so each
// first line of a new day lands in the new file.
TEST_F(LogFileTest, FirstLineAfterMidnightRotatesWithTheOpeningMomentInTheName) {
  clock.set(local_time(2025, 3, 1, 23, 59, 50));
  ASSERT_TRUE(start());
  clock.set(local_time(2025, 3, 1, 23, 59, 59));
  tovi::logging::warn("tovi_lib::ws", "before midnight");
  clock.set(local_time(2025, 3, 2, 0, 0, 5));
  tovi::logging::warn("tovi_lib::ws", "after midnight");
  clock.set(local_time(2025, 3, 2, 23, 0, 0));
  tovi::logging::warn("tovi_lib::ws", "same day");
  clock.set(local_time(2025, 3, 4, 8, 0, 0));
  tovi::logging::warn("tovi_lib::ws", "two days on");

  EXPECT_EQ(file_names(logs), (std::set<std::string>{"tovi_rCURRENT.log", "tovi_r2025-03-01_23-59-50.log",
                                                     "tovi_r2025-03-02_00-00-05.log"}));
  auto first = read_lines(logs / "tovi_r2025-03-01_23-59-50.log");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(message_of(first[0]), startup_message());
  EXPECT_EQ(message_of(first[1]), "before midnight");
  auto second = read_lines(logs / "tovi_r2025-03-02_00-00-05.log");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(message_of(second[0]), "after midnight");
  EXPECT_EQ(message_of(second[1]), "same day");
  auto now = read_lines(current);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(message_of(now[0]), "two days on");
}

TEST_F(LogFileTest, FileOverTheLimitAtStartIsRotatedBeforeTheStartupLine) {
  fs::create_directories(logs);
  std::ofstream(current).put('x');
  // 10'485'761 is one byte over 10 MiB (10'485'760), the limit these tests use.
  fs::resize_file(current, 10'485'761);
  ASSERT_TRUE(start());
  // The rotated file keeps its exact size, so it was renamed, not rewritten. It is stamped with
  // the fake start time.
  EXPECT_EQ(fs::file_size(logs / "tovi_r2025-03-01_09-30-00.log"), 10'485'761u);
  auto lines = read_lines(current);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message_of(lines[0]), startup_message());
}

// A file at exactly 10'485'760 bytes is not over the limit, so the start does not rotate and the
// startup line is appended. The next line rotates first, and the rotated name still carries the
// 09-30-00 opening time rather than 09:45.
TEST_F(LogFileTest, FileAtExactlyTheLimitTakesOneMoreLineAndRotatesBeforeTheNext) {
  fs::create_directories(logs);
  std::ofstream(current).put('x');
  fs::resize_file(current, 10'485'760);
  ASSERT_TRUE(start());
  EXPECT_EQ(file_names(logs).size(), 1u);
  clock.set(local_time(2025, 3, 1, 9, 45, 0));
  tovi::logging::warn("tovi_lib::ws", "next");
  auto rotated = logs / "tovi_r2025-03-01_09-30-00.log";
  ASSERT_TRUE(fs::exists(rotated));
  auto text = read_file(rotated);
  const std::string tail = startup_message() + "\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  auto lines = read_lines(current);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message_of(lines[0]), "next");
}

// The clock never moves, so every size rotation at start wants the same stem. The plain name is
// taken by "earlier", so the first rotation gets restart-0000 and the second restart-0001. The
// "earlier" file is left untouched.
TEST_F(LogFileTest, TakenRotatedNameGetsRestartNumbers) {
  fs::create_directories(logs);
  std::ofstream(logs / "tovi_r2025-03-01_09-30-00.log", std::ios::binary) << "earlier\n";
  for (const char* expected :
       {"tovi_r2025-03-01_09-30-00.restart-0000.log", "tovi_r2025-03-01_09-30-00.restart-0001.log"}) {
    std::ofstream(current, std::ios::app).put('x');
    fs::resize_file(current, 10'485'761);
    tovi::logging::uninstall();
    ASSERT_TRUE(start());
    EXPECT_TRUE(fs::exists(logs / expected)) << expected;
    EXPECT_EQ(fs::file_size(logs / expected), 10'485'761u);
  }
  EXPECT_EQ(read_file(logs / "tovi_r2025-03-01_09-30-00.log"), "earlier\n");

  // One more than the highest number present, even with gaps, and the plain name need not exist.
  TempDir other;
  // With only restart-0003 present, the next free number is 0004, one above the highest. A
  // different second gives the plain name.
  std::ofstream(other / "tovi_r2025-03-01_09-30-00.restart-0003.log");
  EXPECT_EQ(tovi::logging::free_rotated_name(other.path(), local_time(2025, 3, 1, 9, 30, 0)),
            "tovi_r2025-03-01_09-30-00.restart-0004.log");
  EXPECT_EQ(tovi::logging::free_rotated_name(other.path(), local_time(2025, 3, 1, 9, 30, 1)),
            "tovi_r2025-03-01_09-30-01.log");
}

TEST_F(LogFileTest, SevenNewestRotatedFilesRemain) {
  fs::create_directories(logs);
  // Files that only look like logs are neither counted nor deleted.
  const std::set<std::string> bystanders = {"tovi_rgarbage.log", "tovi_r2025-13-01_00-00-00.log", "notes.txt",
                                            "tovi_r2025-01-01_00-00-00.restart-x.log"};
  // Names with month 13 or a non-numeric restart do not parse as rotated names, so retention must
  // neither count nor delete them.
  for (auto& name : bystanders) std::ofstream(logs / name) << "keep";

  FakeClock days(local_time(2025, 1, 1, 12, 0, 0));
  auto sink = std::make_shared<tovi::logging::RotatingFileSink>(logs, days.fn());
  spdlog::logger logger("tovi_lib::test", sink);
  logger.info("day 0");
  std::vector<std::string> rotated;
  // Each day's line rotates the file opened the day before, producing rotated files stamped 1 to 8
  // January. Keeping the seven newest deletes only the 1 January file, hence rotated.begin() + 1.
  // The 8 January file starts with "day 7".
  for (int day = 1; day <= 8; ++day) {
    rotated.push_back(fmt::format("tovi_r2025-01-{:02}_12-00-00.log", day));
    days.set(local_time(2025, 1, day + 1, 12, 0, 0));
    logger.info("day {}", day);
  }
  // Deletion happens apart from the logging call, so the listing must wait for it to finish.
  sink->wait_for_cleanup();

  auto names = file_names(logs);
  std::set<std::string> expected(bystanders);
  expected.insert("tovi_rCURRENT.log");
  expected.insert(rotated.begin() + 1, rotated.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(message_of(read_lines(logs / rotated.back())[0]), "day 7");
}

// Ten rotated files in name order: 06-01 through 06-05, then 06-05 restart 0000 through 0004.
// Keeping seven deletes 06-01 to 06-03. This shows cleanup also runs when a file is opened, not
// only on rotation.
TEST_F(LogFileTest, OldRotatedFilesBeyondSevenAreDeletedWhenTheFileIsOpened) {
  fs::create_directories(logs);
  for (int i = 0; i < 5; ++i) {
    std::ofstream(logs / fmt::format("tovi_r2024-06-0{}_08-00-00.log", i + 1));
    std::ofstream(logs / fmt::format("tovi_r2024-06-05_08-00-00.restart-000{}.log", i));
  }
  auto sink = std::make_shared<tovi::logging::RotatingFileSink>(logs, clock.fn());
  spdlog::logger logger("tovi_lib::test", sink);
  logger.info("opened");
  sink->wait_for_cleanup();
  // Plain name before its restarts, restarts in number order.
  EXPECT_EQ(file_names(logs), (std::set<std::string>{
                                  "tovi_rCURRENT.log",
                                  "tovi_r2024-06-04_08-00-00.log",
                                  "tovi_r2024-06-05_08-00-00.log",
                                  "tovi_r2024-06-05_08-00-00.restart-0000.log",
                                  "tovi_r2024-06-05_08-00-00.restart-0001.log",
                                  "tovi_r2024-06-05_08-00-00.restart-0002.log",
                                  "tovi_r2024-06-05_08-00-00.restart-0003.log",
                                  "tovi_r2024-06-05_08-00-00.restart-0004.log",
                              }));
}

// One case puts the data folder under a plain file, giving ENOTDIR 20. The other makes "logs" a
// file, giving EEXIST 17. Errors read as the system text followed by "(os error N)".
TEST_F(LogFileTest, UnusableFolderGivesTheErrorAndLeavesNoFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux's error texts and data-folder variables; on Windows tovi_windows_tests' "
                  "UserData.APlainFileInThePlaceGivesTheSystemsErrorEvenForARefusedPath checks the system's";
#endif
  std::ofstream(tmp / "plain") << "x";
  struct Case {
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {[&] { tovi::set_user_data_dir_override(tmp / "plain" / "data"); }, "Not a directory (os error 20)"},
      {[&] {
         fs::create_directories(tmp / "d");
         std::ofstream(tmp / "d" / "logs") << "x";
         tovi::set_user_data_dir_override(tmp / "d");
       },
       "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto r = start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    tovi::logging::warn("tovi_lib::ws", "dropped");
    // After a failed start nothing is installed, so even Error is disabled and the warn line is
    // dropped.
    EXPECT_FALSE(tovi::logging::enabled(Level::Error, "tovi_lib::ws"));
  }
  {
    // With neither XDG_DATA_HOME nor HOME set, no data folder can be found.
    tovi::set_user_data_dir_override(std::nullopt);
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    auto r = start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unknown path");
  }
  // No failed start leaves a folder or file behind.
  EXPECT_EQ(file_names(tmp.path()), (std::set<std::string>{"plain", "d"}));
  EXPECT_EQ(file_names(tmp / "d"), std::set<std::string>{"logs"});
}

TEST_F(LogFileTest, LinesFromManyThreadsArriveWholeAndApart) {
  ASSERT_TRUE(start());
  constexpr int kThreads = 8, kLines = 400;
  const std::string padding(200, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) tovi::logging::warn("tovi_lib::ws", "t{} l{} {}", t, i, padding);
    });
  for (auto& th : threads) th.join();

  auto lines = read_lines(current);
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  std::set<std::string> seen;
  for (size_t i = 1; i < lines.size(); ++i) seen.insert(message_of(lines[i]));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      EXPECT_TRUE(seen.count(fmt::format("t{} l{} {}", t, i, padding))) << t << " " << i;
}

// The cases cover milliseconds zero-padded to three digits (7 becomes 007), an empty module
// printed as <unnamed>, and an empty message keeping its trailing space. Multibyte text is copied
// as is. The output has no newline.
TEST(LogLineFormat, MatchesByteForByte) {
  struct Case {
    system_clock::time_point time;
    Level level;
    std::string_view module;
    std::string_view message;
    std::string_view line;
  };
  const Case cases[] = {
      {local_time(2025, 3, 1, 9, 30, 0, 125), Level::Info, "tovi_lib::logging", "application started",
       "[2025-03-01 09:30:00.125] INFO [tovi_lib::logging] application started"},
      {local_time(2025, 12, 31, 23, 59, 59, 7), Level::Warn, "tovi_lib::ws", "[ws] x",
       "[2025-12-31 23:59:59.007] WARN [tovi_lib::ws] [ws] x"},
      {local_time(2025, 1, 2, 3, 4, 5), Level::Error, "", "no module",
       "[2025-01-02 03:04:05.000] ERROR [<unnamed>] no module"},
      {local_time(2025, 1, 2, 3, 4, 5, 999), Level::Debug, "a", "", "[2025-01-02 03:04:05.999] DEBUG [a] "},
      {local_time(2025, 1, 2, 3, 4, 5, 1), Level::Trace, "a", "多字节 text",
       "[2025-01-02 03:04:05.001] TRACE [a] 多字节 text"},
  };
  for (const auto& c : cases) {
    std::string out;
    tovi::logging::format_log_line(out, c.time, c.level, c.module, c.message);
    EXPECT_EQ(out, c.line);
  }
}

// Rejected names cover the CURRENT file, a wrong extension, a space for the underscore, an empty
// restart number, an extra suffix, another prefix, and an impossible day 32.
TEST(LogFileNames, RotatedNamesReadBack) {
  using tovi::logging::parse_rotated_name;
  EXPECT_EQ(tovi::logging::rotated_stem(local_time(2025, 3, 1, 9, 30, 0)), "tovi_r2025-03-01_09-30-00");
  EXPECT_TRUE(parse_rotated_name("tovi_r2025-03-01_09-30-00.log"));
  EXPECT_EQ(parse_rotated_name("tovi_r2025-03-01_09-30-00.restart-0012.log")->restart, 12);
  for (auto bad : {"tovi_rCURRENT.log", "tovi_r2025-03-01_09-30-00.txt", "tovi_r2025-03-01 09-30-00.log",
                   "tovi_r2025-03-01_09-30-00.restart-.log", "tovi_r2025-03-01_09-30-00-extra.log",
                   "other_r2025-03-01_09-30-00.log", "tovi_r2025-03-32_09-30-00.log"})
    EXPECT_FALSE(parse_rotated_name(bad)) << bad;
}

}  // namespace
