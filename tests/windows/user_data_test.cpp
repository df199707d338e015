// The user data folder under the roaming application-data folder, and the relative paths let in
// beneath it, with Windows's separators and prefixes.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/system_text.hpp"
#include "support/user_data_paths.hpp"
#include "user_data/user_data.hpp"
#include "util/path_text.hpp"
#include "windows/support.hpp"

namespace tovi::test::windows {
namespace {

namespace fs = std::filesystem;
using platform::windows::system_message;

// Every test starts and ends with no folder for the identifier under APPDATA, so a test can see
// whether the code under test made it.
class UserData : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(folder); }
  void TearDown() override { fs::remove_all(folder); }

  // TestApp supplies only the identity. Its runtime() aborts, so these calls must not reach it.
  TestApp app{"cn.quorbent.tovi"};
  // The roaming application-data folder as the system tells every program.
  fs::path roaming = fs::path(env(L"APPDATA"));
  // The expected folder: APPDATA joined with the identifier.
  fs::path folder = roaming / L"cn.quorbent.tovi";
};

TEST_F(UserData, FolderIsTheRoamingAppDataFolderWithTheIdentifierAndIsMade) {
  ASSERT_FALSE(roaming.empty());
  auto dir = tovi::ensure_user_data_dir(app);
  ASSERT_TRUE(dir) << dir.error();
  // Compared as native text, so a forward slash or a doubled separator fails even where it names
  // the same folder.
  EXPECT_EQ(dir->native(), roaming.native() + L"\\cn.quorbent.tovi");
  EXPECT_TRUE(fs::is_directory(*dir));
  // A second call on the folder that now exists succeeds and returns the same path.
  auto again = tovi::ensure_user_data_dir(app);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->native(), dir->native());

  // An identifier beyond ASCII names the folder as written.
  TestApp other(unique_name("数据"));
  auto other_dir = tovi::ensure_user_data_dir(other);
  ASSERT_TRUE(other_dir) << other_dir.error();
  EXPECT_EQ(other_dir->native(), roaming.native() + L"\\" + wide(other.identity().identifier));
  EXPECT_TRUE(fs::is_directory(*other_dir));
  fs::remove_all(*other_dir);
}

// Each accepted case lists its components. The expected path joins them onto the folder with
// backslashes, whatever separators the input used.
TEST_F(UserData, RelativePathsResolveBeneathTheFolderWithBothSeparators) {
  for (const auto& c : kAcceptedUserDataPaths) {
    std::wstring expected = folder.native();
    for (auto component : c.components) expected += L"\\" + wide(component);
    auto r = tovi::resolve_user_data_path(app, c.rel);
    ASSERT_TRUE(r) << c.rel << ": " << r.error();
    EXPECT_EQ(r->native(), expected) << c.rel;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // Resolving makes the base folder but not the target beneath it.
  EXPECT_FALSE(fs::exists(folder / L"logs")) << "the resolved path itself is not made";
}

// Every refused path gets the same fixed error text.
TEST_F(UserData, PathsThatCouldLeaveTheFolderAreRefusedAfterItIsMade) {
  for (auto rel : kRefusedUserDataPaths) {
    auto r = tovi::resolve_user_data_path(app, rel);
    // The streamed message is evaluated only when the assertion fails, that is when r holds a
    // path, so *r is valid there.
    ASSERT_FALSE(r) << rel << " gave " << tovi::path_to_utf8(*r);
    EXPECT_EQ(r.error(), "invalid path: must be a relative path under user data dir") << rel;
  }
  EXPECT_TRUE(fs::is_directory(folder)) << "a refused path does not undo the folder";
}

// A plain file where the folder belongs makes creating the folder fail with ERROR_ALREADY_EXISTS
// (183). That error comes back even for "../elsewhere", which would otherwise be refused for its
// form, and the expected text is the system message followed by " (os error 183)".
TEST_F(UserData, APlainFileInThePlaceGivesTheSystemsErrorEvenForARefusedPath) {
  TestApp blocked(unique_name("blocked"));
  fs::path place = roaming / wide(blocked.identity().identifier);
  std::ofstream(place) << "not a folder";
  const std::string expected = system_message(ERROR_ALREADY_EXISTS) + " (os error 183)";
  for (std::string_view rel : {"", "logs", "../elsewhere"}) {
    auto r = tovi::resolve_user_data_path(blocked, rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error(), expected) << rel;
  }
  fs::remove(place);
}

}  // namespace
}  // namespace tovi::test::windows
