// The install step: the client starts the installer's silent update and ends with exit code 0; an
// installer that cannot be started is reported to the caller, and the client goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// The client ends while the installer it started runs from the temporary folder, so it cannot
// remove that installer itself: a later start does.
class InstallLeftOvers : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    // A temporary folder of this case's own: nothing else's downloads are in reach.
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      saved.push_back(env(name));
      SetEnvironmentVariableW(name, temp.c_str());
    }
    fs::create_directories(temp);
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", saved[0].c_str());
    SetEnvironmentVariableW(L"TEMP", saved[1].c_str());
    Install::TearDown();
  }

  fs::path make_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "MZ";
    return path;
  }

  fs::path temp = dir / L"temp";
  std::vector<std::wstring> saved;
};

TEST_F(InstallLeftOvers, AStartRemovesTheInstallersEarlierUpdatesLeftButNotOneInUse) {
  fs::path left = make_file(temp / L"tovi-update-0badf00d" / L"tovi-setup-0.1.7-x86_64.exe");
  fs::path running = make_file(temp / L"tovi-update-12345678" / L"tovi-setup-0.1.8-x86_64.exe");
  fs::path unrelated = make_file(temp / L"other" / L"tovi-setup.exe");
  fs::path loose = make_file(temp / L"tovi-update-notes.txt");
  // An installer that runs holds its file open without delete sharing.
  HANDLE in_use =
      CreateFileW(running.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in_use, INVALID_HANDLE_VALUE);
  // A download under way in this very folder.
  auto staged = tovi::platform::StagedFile::create("tovi-setup-0.1.9-x86_64.exe");
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_EQ(staged->path().parent_path().parent_path(), temp);

  tovi::platform::remove_left_over_releases();
  CloseHandle(in_use);

  EXPECT_FALSE(fs::exists(left.parent_path())) << "the installer an earlier update left is still there";
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(staged->path()));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(loose));
}

// A junction named as an update's folder leads to a folder that is not the client's. Wine makes no
// junction; the run makes what Wine shows as one (tests/windows/make-folder-link).
TEST_F(InstallLeftOvers, ALinkNamedAsAnUpdatesFolderIsNotFollowed) {
  const std::wstring linked = env(L"TOVI_TEST_LINKED_TEMP");
  if (linked.empty()) GTEST_SKIP() << "TOVI_TEST_LINKED_TEMP names no folder made by make-folder-link";
  const fs::path link_temp = fs::path(linked) / L"temp";
  const fs::path link = link_temp / L"tovi-update-feedf00d";
  const fs::path kept = fs::path(linked) / L"elsewhere" / L"tovi-setup-0.1.7-x86_64.exe";
  const DWORD attributes = GetFileAttributesW(link.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << system_message(GetLastError());
  ASSERT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});
  ASSERT_TRUE(fs::exists(kept));
  SetEnvironmentVariableW(L"TMP", link_temp.c_str());
  SetEnvironmentVariableW(L"TEMP", link_temp.c_str());

  tovi::platform::remove_left_over_releases();

  EXPECT_TRUE(fs::exists(kept)) << "a file of the folder the link leads to was deleted";
}

}  // namespace
}  // namespace tovi::test::windows
