// Cases over an installed version whose stand-in client runs: the first test installer has
// installed it silently, and the client was started as the user starts it and has recorded its
// start. Every trace is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_build.hpp"
#include "windows/installer/installer_support.hpp"

namespace tovi::test::installer {

class RunningInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(remove_every_trace());
    record = fs::temp_directory_path() / (L"tovi-starts-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    fs::remove(record);
    // The installer passes its environment on to the client it starts.
    SetEnvironmentVariableW(L"TOVI_STAND_IN_CLIENT_RECORD", record.c_str());
    ASSERT_EQ(run_installer(old_installer, L"/S"), 0u);
    old_uninstaller = read_file(install_folder() / L"uninstall.exe");
    client = start_installed_program();
    auto starts = wait_for_starts(record, 1);
    ASSERT_EQ(starts.size(), 1u) << "the installed client did not start";
    EXPECT_EQ(starts[0].version, build::kVersion);
  }
  void TearDown() override {
    remove_every_trace();
    if (client != nullptr) CloseHandle(client);
    SetEnvironmentVariableW(L"TOVI_STAND_IN_CLIENT_RECORD", nullptr);
    std::error_code ec;
    fs::remove(record, ec);
  }

  void expect_installed(const std::vector<fs::path>& files, const char* version) {
    SCOPED_TRACE(version);
    expect_installed_files(files);
    EXPECT_EQ(read_string(kUninstallKey, L"DisplayVersion"), wide(version));
  }

  fs::path old_installer = host_path(build::kOldInstaller);
  fs::path new_installer = host_path(build::kNewInstaller);
  std::vector<fs::path> old_files = host_paths(build::kOldFiles);
  std::vector<fs::path> new_files = host_paths(build::kNewFiles);
  fs::path record;
  std::string old_uninstaller;
  HANDLE client = nullptr;
};

}  // namespace tovi::test::installer
