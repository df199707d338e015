// The user data folder: where it is, that it is made, and which relative paths are let in.
#include <gtest/gtest.h>

#include <fstream>

#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_paths.hpp"
#include "user_data/user_data.hpp"

namespace fs = std::filesystem;
using tovi::test::ScopedEnv;
using tovi::test::TempDir;

namespace {

// Checks where the per-user data folder is put, that it is created, and which relative paths
// resolve inside it. ensure_user_data_dir builds the folder from XDG_DATA_HOME, or from
// HOME/.local/share, plus the app identifier, and creates it. resolve_user_data_path first ensures
// the folder, then checks the relative path. An override replaces the folder until it is cleared.
// The runtime and handle are function-level statics shared by all the tests, while each test sets
// the environment itself.
tovi::HeadlessAppHandle& app() {
  static tovi::rt::Runtime runtime(1);
  static tovi::HeadlessAppHandle handle({"禾朔短信助手", "cn.quorbent.tovi", "0.1.6"}, runtime);
  return handle;
}

// Every test gets its own XDG_DATA_HOME and HOME in a temporary folder; nothing of the real home.
class UserDataTest : public ::testing::Test {
 protected:
  // Members are built in order and destroyed in reverse. The temporary folder therefore exists
  // before both variables point into it, and the variables are restored before it is removed.
  TempDir tmp;
  ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "xdg").string()};
  ScopedEnv home{"HOME", (tmp / "home").string()};
  fs::path folder = tmp / "xdg" / "cn.quorbent.tovi";
};

TEST_F(UserDataTest, FolderIsXdgDataHomeJoinedWithIdentifierAndIsCreated) {
  auto dir = tovi::ensure_user_data_dir(app());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  // A second call finds it in place.
  auto again = tovi::ensure_user_data_dir(app());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, folder);
}

TEST_F(UserDataTest, FallsBackToHomeLocalShareWhenXdgIsUnsetEmptyOrRelative) {
  for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                           std::optional<std::string>{"relative/dir"}}) {
    // The inner ScopedEnv replaces the fixture's XDG_DATA_HOME for one pass. It leaves it unset,
    // empty or relative in turn, and each of these falls back to HOME.
    ScopedEnv xdg_value("XDG_DATA_HOME", value);
    auto dir = tovi::ensure_user_data_dir(app());
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, tmp / "home" / ".local" / "share" / "cn.quorbent.tovi");
    EXPECT_TRUE(fs::is_directory(*dir));
  }
}

TEST_F(UserDataTest, NoRoamingFolderGivesUnknownPath) {
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto dir = tovi::ensure_user_data_dir(app());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "unknown path");
  auto logs = tovi::resolve_user_data_path(app(), "logs");
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error(), "unknown path");
}

TEST_F(UserDataTest, PlainFileInThePlaceGivesTheSystemsErrorEvenForARefusedPath) {
  // A plain file stands where the folder should be. Creating the folder fails with the system's
  // message before any path is checked, so even the empty and escaping paths get that error.
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  for (std::string_view rel : {"", "logs", "../elsewhere"}) {
    auto r = tovi::resolve_user_data_path(app(), rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error(), "File exists (os error 17)") << rel;
  }
  // Something in the way further up: the parent cannot be made.
  TempDir other;
  std::ofstream(other / "blocker") << "x";
  // A path through a regular file makes creating a parent fail, and the system's text is passed
  // through.
  ScopedEnv xdg_blocked("XDG_DATA_HOME", (other / "blocker" / "share").string());
  auto r = tovi::ensure_user_data_dir(app());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST_F(UserDataTest, AcceptedRelativePathsResolveBeneathTheFolder) {
  for (const auto& c : tovi::test::kAcceptedUserDataPaths) {
    fs::path expected = folder;
    for (auto component : c.components) expected /= fs::path(std::string(component));
    auto r = tovi::resolve_user_data_path(app(), c.rel);
    ASSERT_TRUE(r) << c.rel << ": " << r.error();
    EXPECT_EQ(*r, expected) << c.rel;
  }
  // The resolved path itself is not made.
  EXPECT_FALSE(fs::exists(folder / "logs"));
  EXPECT_FALSE(fs::exists(folder / "a"));
}

TEST_F(UserDataTest, PathsThatCouldLeaveTheFolderAreRefusedAfterItIsMade) {
  for (auto rel : tovi::test::kRefusedUserDataPaths) {
    auto r = tovi::resolve_user_data_path(app(), rel);
    ASSERT_FALSE(r) << rel << " gave " << r->string();
    EXPECT_EQ(r.error(), "invalid path: must be a relative path under user data dir") << rel;
    // The exact message length is pinned as well as its text.
    EXPECT_EQ(r.error().size(), 57u);
  }
  // The refusal comes after the folder was made sure of, and does not undo it.
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(UserDataTest, OverrideReplacesTheWholeFolder) {
  // The override is cleared before any assertion runs, because a failing ASSERT returns early and
  // would otherwise leave it in place for later tests.
  tovi::set_user_data_dir_override(tmp / "harness" / "data");
  auto r = tovi::resolve_user_data_path(app(), "logs");
  tovi::set_user_data_dir_override(std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, tmp / "harness" / "data" / "logs");
  EXPECT_TRUE(fs::is_directory(tmp / "harness" / "data"));
  // Once the override is cleared, the folder comes from XDG_DATA_HOME again.
  EXPECT_EQ(*tovi::ensure_user_data_dir(app()), folder);
}

}  // namespace
