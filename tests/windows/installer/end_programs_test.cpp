// The helper's ending of the programs that run from the install folder, before their files are
// replaced or removed: the program that started the install (through the installer, or the
// uninstaller's copy of itself) ends by itself with its own exit code; every other one is ended.
#include <gtest/gtest.h>

#include <string>

#include "end_programs.hpp"
#include "installer_build.hpp"
#include "windows/installer/installer_support.hpp"

namespace tovi::test::installer {
namespace {

class EndPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::copy_file(host_path(build::kOldFiles[0]), folder / L"tovi.exe");
    fs::copy_file(host_path(build::kEndingStarter), folder / L"ending-starter.exe");
    SetEnvironmentVariableW(L"TOVI_STAND_IN_CLIENT_RECORD", record.c_str());
  }
  void TearDown() override {
    auto ended = setup::end_programs_in(folder);
    EXPECT_TRUE(ended) << ended.error();
    if (client != nullptr) CloseHandle(client);
    SetEnvironmentVariableW(L"TOVI_STAND_IN_CLIENT_RECORD", nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path folder = fs::temp_directory_path() / (L"tovi-end-" + std::to_wstring(GetCurrentProcessId()));
  fs::path record = folder / L"starts.txt";
  HANDLE client = nullptr;
};

TEST_F(EndPrograms, TheProgramThatStartedTheHelperEndsByItselfAndTheOthersAreEnded) {
  client = start_program(folder / L"tovi.exe");
  ASSERT_EQ(wait_for_starts(record, 1).size(), 1u) << "the client did not start";

  // As the client starts its update: a program in the folder starts the helper (here directly) and
  // ends by itself.
  const std::wstring command = L"\"" + (folder / L"ending-starter.exe").native() + L"\" \"" +
                               host_path(build::kSetupHelper).native() + L"\" end-programs \"" +
                               folder.native() + L"\"";
  EXPECT_EQ(run(command, /*whole_tree=*/true), 0u)
      << "the starting program was ended, not left to end itself";
  EXPECT_TRUE(has_ended(client)) << "the client was not ended";
}

}  // namespace
}  // namespace tovi::test::installer
