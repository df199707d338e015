// Restarting the client: the next instance's command line splits back into the same arguments
// (checked against the system's own splitter and a started program), and the restart marker does
// not stay in this process's environment.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/install.hpp"
#include "platform/windows/command_line.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovi::test::windows;

// Each argument needs quoting or escaping on a command line. The set covers a space, an empty
// argument, embedded quotes, trailing backslashes that could otherwise escape a closing quote,
// backslashes before a quote, a tab, non-ASCII text and a UNC prefix.
const std::vector<std::wstring> kTrickyArguments = {
    L"plain",      L"with space",
    L"",           L"say \"hi\"",
    L"trailing\\", L"C:\\Program Files\\tovi\\",
    L"a\\\\\"b",   L"tab\there",
    L"中文 参数",  L"\\\\server\\share",
};

// Each tricky argument sits between a program path and a plain argument. Quoting that bleeds into
// a neighbour therefore shows up as a mismatch too, not only a wrong middle element.
TEST(CommandLine, SplitsBackIntoTheSameArguments) {
  for (const std::wstring& arg : kTrickyArguments) {
    std::wstring line = tovi::platform::windows::command_line({L"C:\\tovi.exe", arg, L"next"});
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> back(argv, argv + count);
    LocalFree(argv);
    EXPECT_EQ(back, (std::vector<std::wstring>{L"C:\\tovi.exe", arg, L"next"})) << "line: " << line.size();
  }
}

TEST(Restart, TheSuccessorStartsWithTheArgumentsOfThisInstance) {
  fs::path dir = fs::temp_directory_path() / wide(unique_name("restart"));
  fs::create_directories(dir);
  fs::path record = dir / L"record.txt";
  SetEnvironmentVariableW(L"TOVI_STAND_IN_RECORD", record.c_str());
  std::vector<std::string> args = {"tovi.exe", "--flag", "with space", "say \"hi\"", "trailing\\", "中文"};
  auto started = tovi::platform::start_successor(own_program().parent_path() / TOVI_STAND_IN_INSTALLER, args);
  SetEnvironmentVariableW(L"TOVI_STAND_IN_RECORD", nullptr);
  ASSERT_TRUE(started) << started.error();
  // The restart marker must not be left in this process's environment after the successor is
  // started.
  EXPECT_EQ(env(L"TOVI_RESTARTED_FROM"), L"") << "the marker is the successor's alone";

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code ec;
  while (!fs::exists(record, ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(record, ec)) << "the successor never ran";
  std::vector<std::string> got = lines_of(read_file(record));
  ASSERT_EQ(got.size(), args.size());
  // Index 0 is not compared. Only the arguments after the program name must come back unchanged.
  for (std::size_t i = 1; i < args.size(); ++i) EXPECT_EQ(got[i], args[i]) << i;
  fs::remove_all(dir, ec);
}

}  // namespace
