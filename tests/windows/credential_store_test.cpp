// Remembered passwords in the Credential Manager: written, read back, replaced and forgotten per
// identifier and account, with texts beyond ASCII, as the system itself stores them.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <optional>
#include <string>

#include "platform/credential_store.hpp"
#include "windows/support.hpp"

namespace tovi::test::windows {
namespace {

using platform::delete_remembered_password;
using platform::read_remembered_password;
using platform::write_remembered_password;

// Each test writes under its own identifier. TearDown deletes the three accounts the tests use and
// ignores the result, so a test that stops early still removes what it wrote.
class Credentials : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto* account : {"admin", "操作员", "other"})
      (void)delete_remembered_password(identifier, account);
  }

  // The read result holds an optional password. A failed read is recorded as a test failure and
  // returned as nullopt, so callers compare only against a password or nullopt.
  std::optional<std::string> read(std::string_view account) {
    auto r = read_remembered_password(identifier, account);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }

  // Unique per run, so nothing an earlier run left behind is found.
  std::string identifier = unique_name("cn.quorbent.tovi");
};

// The third case checks that an empty password is stored and read back as an empty string, not as
// absent.
TEST_F(Credentials, WrittenPasswordsReadBackPerAccountAndAreForgotten) {
  EXPECT_EQ(read("admin"), std::nullopt) << "nothing remembered yet";
  const struct {
    const char* account;
    std::string password;
  } cases[] = {
      {"admin", "admin123"},
      {"操作员", "口令 with spaces, émoji 🙂 and \"quotes\""},
      {"other", ""},
  };
  for (const auto& c : cases) {
    auto written = write_remembered_password(identifier, c.account, c.password);
    ASSERT_TRUE(written) << c.account << ": " << written.error();
  }
  for (const auto& c : cases) EXPECT_EQ(read(c.account), c.password) << c.account;

  // Another application's identifier sees none of them.
  auto elsewhere = read_remembered_password(identifier + ".other", "admin");
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_EQ(*elsewhere, std::nullopt);

  // Writing an account that already has a password replaces it.
  ASSERT_TRUE(write_remembered_password(identifier, "admin", "新的口令"));
  EXPECT_EQ(read("admin"), "新的口令") << "a second write replaces the first";

  ASSERT_TRUE(delete_remembered_password(identifier, "admin"));
  EXPECT_EQ(read("admin"), std::nullopt);
  EXPECT_EQ(read("操作员"), cases[1].password) << "the other accounts stay";
  EXPECT_TRUE(delete_remembered_password(identifier, "admin")) << "forgetting nothing is no failure";
}

// The credential is named identifier:account, holds the account as its user name, and holds the
// password as UTF-16 without a terminator. Dividing the blob size by sizeof(wchar_t) therefore
// gives exactly the characters of the password.
TEST_F(Credentials, TheSystemHoldsAGenericCredentialNamedByIdentifierAndAccount) {
  ASSERT_TRUE(write_remembered_password(identifier, "操作员", "口令"));
  const std::wstring target = wide(identifier + ":操作员");
  PCREDENTIALW stored = nullptr;
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &stored)) << GetLastError();
  EXPECT_EQ(std::wstring(stored->UserName), wide("操作员"));
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(stored->CredentialBlob),
                         stored->CredentialBlobSize / sizeof(wchar_t)),
            wide("口令"));
  EXPECT_EQ(stored->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // The buffer that CredReadW allocated is released with CredFree.
  CredFree(stored);
}

// The limit is counted in UTF-16 units. 1281 ASCII characters are 1281 units, one past the 1280
// allowed, while exactly 1280 units are still written.
TEST_F(Credentials, APasswordTooLongToStoreIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(write_remembered_password(identifier, "admin", "admin123"));
  auto refused = write_remembered_password(identifier, "admin", std::string(1281, 'x'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Credential Manager: the password is too long to remember (1281 UTF-16 units, at most 1280)");
  // A refused write leaves the stored password unchanged.
  EXPECT_EQ(read("admin"), "admin123");
  EXPECT_TRUE(write_remembered_password(identifier, "admin", std::string(1280, 'x')));
}

}  // namespace
}  // namespace tovi::test::windows
