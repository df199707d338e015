// Updates as the client's install step starts them, over an installed version whose stand-in client
// runs: the old client is ended, the files are replaced all together or not at all, and the client
// is started again, the new one or, when the files could not be replaced, the old one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "end_programs.hpp"
#include "windows/installer/running_install.hpp"

namespace tovi::test::installer {
namespace {

class Update : public RunningInstall {};

TEST_F(Update, SilentUpdateEndsTheRunningClientReplacesItAndStartsTheNewOne) {
  EXPECT_EQ(run_installer(new_installer, L"/S /R"), 0u);

  EXPECT_TRUE(has_ended(client)) << "the old client still runs";
  expect_installed(new_files, build::kNextVersion);
  EXPECT_FALSE(read_file(install_folder() / L"uninstall.exe") == old_uninstaller)
      << "the uninstaller is the old one";
  auto starts = wait_for_starts(record, 2);
  ASSERT_EQ(starts.size(), 2u) << "the new client was not started";
  EXPECT_EQ(starts[1].version, build::kNextVersion);
  EXPECT_EQ(starts[1].data, build::kNextVersion);
}

TEST_F(Update, WithoutTheRestartOptionTheClientIsEndedAndNotStarted) {
  EXPECT_EQ(run_installer(new_installer, L"/S"), 0u);

  EXPECT_TRUE(has_ended(client));
  expect_installed(new_files, build::kNextVersion);
  auto ended = setup::end_programs_in(install_folder());
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0) << "a client was started";
  EXPECT_EQ(starts_in(record).size(), 1u);
}

TEST_F(Update, AnInstallCutShortBeforeTheSwapLeavesTheOldVersionAndTheNextInstallCompletes) {
  // What an installer ended while writing the new files leaves behind.
  std::string partial = read_file(new_files[0]).substr(0, 4096);
  { std::ofstream(install_folder() / L"tovi.exe.tovi-new", std::ios::binary) << partial; }
  // The old version is whole and runs on.
  for (const fs::path& source : old_files) {
    EXPECT_TRUE(read_file(install_folder() / source.filename()) == read_file(source)) << source.filename();
  }
  EXPECT_FALSE(has_ended(client));

  EXPECT_EQ(run_installer(new_installer, L"/S /R"), 0u);
  expect_installed(new_files, build::kNextVersion);
  EXPECT_EQ(wait_for_starts(record, 2).back().version, build::kNextVersion);
}

TEST_F(Update, AFileHeldOpenForAMomentWhenTheSwapBeginsIsReplacedAllTheSame) {
  // A virus scanner reading the program without delete sharing, from the moment the old client has
  // been ended (the swap comes next) for a second.
  HANDLE scan = CreateFileW((install_folder() / L"tovi.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(scan, INVALID_HANDLE_VALUE);
  std::thread scanner([this, scan] {
    WaitForSingleObject(client, 120'000);
    Sleep(1000);
    CloseHandle(scan);
  });
  DWORD code = run_installer(new_installer, L"/S /R");
  scanner.join();
  EXPECT_EQ(code, 0u);

  expect_installed(new_files, build::kNextVersion);
  EXPECT_EQ(wait_for_starts(record, 2).back().version, build::kNextVersion);
}

// Another program holding one of the installed files open without letting it be renamed: the
// update fails at that file, after the files before it in the swap were replaced already.
class UpdateBlocked : public Update, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UpdateBlocked, AFileThatCannotBeReplacedLeavesTheOldVersionWorking) {
  HANDLE lock = CreateFileW((install_folder() / GetParam()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  DWORD code = run_installer(new_installer, L"/S /R");
  CloseHandle(lock);
  EXPECT_EQ(code, 2u);

  expect_installed(old_files, build::kVersion);
  EXPECT_TRUE(read_file(install_folder() / L"uninstall.exe") == old_uninstaller);
  // The client had been ended for the update; the old one is back.
  EXPECT_TRUE(has_ended(client));
  auto starts = wait_for_starts(record, 2);
  ASSERT_EQ(starts.size(), 2u) << "the old client was not started again";
  EXPECT_EQ(starts[1].version, build::kVersion);
  EXPECT_EQ(starts[1].data, build::kVersion);
  EXPECT_NE(starts[1].pid, starts[0].pid);
}

// In the order of the swap: the program first, the uninstaller last.
INSTANTIATE_TEST_SUITE_P(UpdateWithALockedFile, UpdateBlocked,
                         ::testing::Values(L"tovi.exe", L"stand-in-data.txt", L"uninstall.exe"));

}  // namespace
}  // namespace tovi::test::installer
