// Uninstalling while the client runs, as a user does from the list of installed programs: the
// client is ended and nothing of the install is left behind.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovi::test::installer
