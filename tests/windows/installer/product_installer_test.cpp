// The product's installer as a user meets it, run silently: what it puts where, what it tells
// Windows about itself, and that its uninstaller takes all of it away again.
#include <gtest/gtest.h>

#include "end_programs.hpp"
#include "installer_build.hpp"
#include "windows/installer/installer_support.hpp"

namespace tovi::test::installer {
namespace {

class ProductInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(remove_every_trace());
    ASSERT_EQ(run_installer(installer, L"/S"), 0u);
  }
  void TearDown() override { remove_every_trace(); }

  fs::path installer = host_path(build::kProductInstaller);
  std::vector<fs::path> packed = host_paths(build::kProductFiles);
};

TEST_F(ProductInstaller, PutsThePackedFilesAndItsUninstallerIntoTheUsersLocalProgramsFolder) {
  expect_installed_files(packed);
  // Only an update asks for the client to be started.
  auto ended = setup::end_programs_in(install_folder());
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0) << "the installer started a program without being asked to";
}

TEST_F(ProductInstaller, ListsItselfAmongTheUsersInstalledPrograms) {
  const std::wstring folder = install_folder().native();
  const std::wstring uninstaller = L"\"" + folder + L"\\uninstall.exe\"";
  const struct {
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {L"DisplayName", L"禾朔短信助手"},
      {L"DisplayVersion", wide(build::kVersion)},
      {L"Publisher", L"quorbent"},
      {L"DisplayIcon", folder + L"\\tovi.exe"},
      {L"InstallLocation", folder},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S"},
  };
  for (const auto& s : strings) {
    EXPECT_EQ(read_string(kUninstallKey, s.name), s.value) << fs::path(s.name);
  }
  EXPECT_EQ(read_dword(kUninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(read_dword(kUninstallKey, L"NoRepair"), 1u);
  std::uintmax_t bytes = 0;
  for (const auto& name : names_in(install_folder())) bytes += fs::file_size(install_folder() / name);
  EXPECT_EQ(read_dword(kUninstallKey, L"EstimatedSize"), static_cast<DWORD>(bytes / 1024))
      << bytes << " bytes";
  EXPECT_EQ(value_count(kUninstallKey), std::size(strings) + 3);
}

TEST_F(ProductInstaller, PutsAShortcutToTheProgramCarryingTheApplicationIdIntoTheStartMenu) {
  ShortcutContent link = read_shortcut(shortcut());
  ASSERT_EQ(link.load, S_OK) << shortcut();
  EXPECT_EQ(link.target, install_folder() / L"tovi.exe");
  EXPECT_EQ(link.working_folder, install_folder());
  if (link.app_id_read == E_NOTIMPL) {
    GTEST_SKIP() << "Wine's shell links have no property store (GetValue answers E_NOTIMPL, and SetValue "
                    "keeps nothing), so the shortcut's AppUserModelID cannot be read back here";
  }
  ASSERT_EQ(link.app_id_read, S_OK);
  EXPECT_EQ(link.app_id, L"cn.quorbent.tovi");
}

TEST_F(ProductInstaller, SilentUninstallLeavesNoFileShortcutOrEntry) {
  ASSERT_NO_FATAL_FAILURE(register_app_id_as_the_client_does());

  auto quiet = read_string(kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(run(*quiet, /*whole_tree=*/true), 0u);

  expect_no_trace();
}

}  // namespace
}  // namespace tovi::test::installer
