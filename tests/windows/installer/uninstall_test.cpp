// Uninstalling while the client runs, as a user does from the list of installed programs: the
// client is ended and nothing of the install is left behind.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <fstream>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace tovi::test::installer
