// Uninstalling while the client runs, as a user does from the list of installed programs: the
// client is ended and nothing of the install is left behind.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "folder_removal.hpp"
#include "platform/credential_store.hpp"

#include "windows/installer/running_install.hpp"

namespace tovi::test::installer {
namespace {

class Uninstall : public RunningInstall {};

TEST_F(Uninstall, EndsTheRunningClientAndLeavesNoFileShortcutOrEntry) {
  ASSERT_NO_FATAL_FAILURE(register_app_id_as_the_client_does());

  auto quiet = read_string(kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(run(*quiet, /*whole_tree=*/true), 0u);

  EXPECT_TRUE(has_ended(client)) << "the client still runs";
  expect_no_trace();
}

TEST_F(Uninstall, ForgetsTheRememberedPasswordsAndTheWebViewsDataButKeepsTheLogs) {
  const fs::path local = known_folder(FOLDERID_LocalAppData) / L"cn.quorbent.tovi";
  const fs::path logs = known_folder(FOLDERID_RoamingAppData) / L"cn.quorbent.tovi" / L"logs";
  for (const fs::path& file : {local / L"EBWebView" / L"Default" / L"Cookies", logs / L"tovi.log"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "kept by the client";
  }
  // Two accounts of the client, one beyond ASCII, and another program's credential of the same
  // account name.
  for (const char* account : {"operator", "值班员"}) {
    auto written = platform::write_remembered_password("cn.quorbent.tovi", account, "s3cret");
    ASSERT_TRUE(written) << written.error();
  }
  ASSERT_TRUE(platform::write_remembered_password("cn.quorbent.tovi-other", "operator", "other"));

  auto quiet = read_string(kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(run(*quiet, /*whole_tree=*/true), 0u);

  auto remembered = [](const char* identifier, const char* account) {
    auto read = platform::read_remembered_password(identifier, account);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
  };
  for (const char* account : {"operator", "值班员"}) {
    EXPECT_EQ(remembered("cn.quorbent.tovi", account), std::nullopt) << account;
  }
  EXPECT_EQ(remembered("cn.quorbent.tovi-other", "operator"), std::optional<std::string>("other"));
  EXPECT_FALSE(fs::exists(local)) << "the web view's data is still there";
  EXPECT_TRUE(fs::exists(logs / L"tovi.log")) << "the logs went";

  ASSERT_TRUE(platform::delete_remembered_password("cn.quorbent.tovi-other", "operator"));
  std::error_code ec;
  fs::remove_all(logs.parent_path(), ec);
}

// The web view's browser process outlives the client a moment and holds files of its data folder
// meanwhile, without letting them be deleted.
class UninstallHeldData : public Uninstall {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Uninstall::SetUp());
    for (const fs::path& file : {held, beside}) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "kept by the web view";
    }
    hold = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    std::error_code ec;
    fs::remove_all(data.parent_path(), ec);
    Uninstall::TearDown();
  }
  // The way uninstall.exe runs itself: a copy from elsewhere, told where the install is. Only the
  // copy's exit code tells how the uninstall went; uninstall.exe ends once it has started it.
  DWORD uninstall() {
    const fs::path copy = fs::temp_directory_path() / L"tovi-uninstall-copy.exe";
    fs::copy_file(install_folder() / L"uninstall.exe", copy, fs::copy_options::overwrite_existing);
    const DWORD code =
        run(L"\"" + copy.native() + L"\" /S _?=" + install_folder().native(), /*whole_tree=*/true);
    std::error_code ec;
    fs::remove(copy, ec);
    return code;
  }

  const fs::path data = known_folder(FOLDERID_LocalAppData) / L"cn.quorbent.tovi" / L"EBWebView";
  const fs::path held = data / L"Default" / L"Cookies";
  // Taken after the held file: the removal takes a folder's files before its subfolders.
  const fs::path beside = data / L"Default" / L"Cache" / L"data_0";
  HANDLE hold = INVALID_HANDLE_VALUE;
};

TEST_F(UninstallHeldData, AFileHeldThroughoutStaysAndTheUninstallSaysSo) {
  EXPECT_EQ(uninstall(), 3u);

  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(install_folder())) << "the rest of the uninstall was not done";
  EXPECT_FALSE(key_exists(kUninstallKey));
}

TEST_F(UninstallHeldData, AHoldThatEndsWithinAFewSecondsLeavesNothing) {
  std::atomic<bool> over{false};
  // The holder lets go once the uninstaller has met its file, as the browser process ends once the
  // client has.
  std::thread holder([&] {
    while (fs::exists(beside) && !over) Sleep(10);
    CloseHandle(std::exchange(hold, INVALID_HANDLE_VALUE));
  });
  const DWORD code = uninstall();
  over = true;
  holder.join();
  EXPECT_EQ(code, 0u);

  EXPECT_FALSE(fs::exists(data)) << "the web view's data is still there";
}

// A link in the data folder (a junction on Windows) leads elsewhere: the link may go, never what it
// leads to. Wine makes no junction; the run makes what Wine shows as one
// (tests/windows/make-folder-link), and Wine cannot remove it, so there the removal reports it.
TEST(UninstallDataFolder, ALinkInsideIsNotFollowed) {
  wchar_t linked[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TOVI_TEST_LINKED_FOLDER", linked, MAX_PATH) == 0)
    GTEST_SKIP() << "TOVI_TEST_LINKED_FOLDER names no folder made by make-folder-link";
  const fs::path folder = fs::path(linked) / L"temp";
  const fs::path kept = fs::path(linked) / L"elsewhere" / L"tovi-setup-0.1.7-x86_64.exe";
  ASSERT_TRUE(fs::exists(kept));

  auto removed = setup::remove_folder(folder);

  EXPECT_TRUE(fs::exists(kept)) << "a file the link leads to was deleted";
  if (removed) {
    EXPECT_FALSE(fs::exists(folder));
  } else {
    EXPECT_NE(removed.error().find("tovi-update-feedf00d"), std::string::npos) << removed.error();
  }
}

}  // namespace
}  // namespace tovi::test::installer
