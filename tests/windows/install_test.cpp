// The install step: the client starts the installer's silent update and ends with exit code 0; an
// installer that cannot be started is reported to the caller, and the client goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/install.hpp"
#include "platform/windows/system_text.hpp"
#include "util/path_text.hpp"
#include "windows/support.hpp"

namespace tovi::test::windows {
namespace {

namespace fs = std::filesystem;
using platform::windows::system_message;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    fs::copy_file(own_program().parent_path() / TOVI_STAND_IN_INSTALLER, installer,
                  fs::copy_options::overwrite_existing);
    SetEnvironmentVariableW(L"TOVI_STAND_IN_RECORD", record.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TOVI_STAND_IN_RECORD", nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Spaces and characters beyond ASCII, as a user's download folder may have.
  fs::path dir = fs::temp_directory_path() / wide(unique_name("下载 folder"));
  fs::path installer = dir / L"tovi setup 0.1.7.exe";
  fs::path record = dir / L"record.txt";
};

// The client as a child process: it runs the install step; were it to return, the child would
// end with 3, not 0.
DWORD run_install_child(const fs::path& installer) {
  std::wstring command =
      L"\"" + own_program().native() + L"\" --install-child \"" + installer.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 1000 + GetLastError();
  DWORD code = 2000;
  if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::optional<std::string> wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(path, ec)) return read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

TEST_F(Install, StartsTheInstallersUnattendedUpdateAndTheClientEndsWithExitCodeZero) {
  EXPECT_EQ(run_install_child(installer), 0u);
  auto recorded = wait_for_file(record);
  ASSERT_TRUE(recorded) << "the installer never ran";
  // Its own path, whole despite the spaces, then the installer's options for a silent update that
  // starts the client again (packaging/windows/tovi.nsi).
  EXPECT_EQ(*recorded, tovi::path_to_utf8(installer) + "\n/S\n/R\n");
}

TEST_F(Install, AnInstallerThatCannotBeStartedIsReportedAndTheClientGoesOn) {
  fs::path missing = dir / L"missing.exe";
  auto result = tovi::platform::install_update(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot start the installer " + tovi::path_to_utf8(missing) + ": " +
                                system_message(ERROR_FILE_NOT_FOUND) + " (os error 2)");
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace tovi::test::windows
