// Single-instance names on Windows and the handover's WM_COPYDATA form. Built for Linux and run
// under Wine as well.
#include <gtest/gtest.h>

#include <string>

#include "desktop/instance_key.hpp"

namespace {

using namespace tovi::desktop;

TEST(InstanceKey, NamesCarryTheIdentifierAndTheUsersSid) {
  EXPECT_EQ(instance_key("cn.quorbent.tovi", "S-1-5-21-1-2-3-1001"), "cn.quorbent.tovi-S-1-5-21-1-2-3-1001");
  EXPECT_EQ(instance_mutex_name("cn.quorbent.tovi", "S-1-5-21-1-2-3-1001"),
            "Local\\cn.quorbent.tovi-S-1-5-21-1-2-3-1001");
  EXPECT_NE(instance_key("cn.quorbent.tovi", "S-1-5-21-1-2-3-1001"),
            instance_key("cn.quorbent.tovi", "S-1-5-21-1-2-3-1002"));
  // Only the namespace prefix may hold a backslash.
  EXPECT_EQ(instance_mutex_name("a\\b", "S-1\\2"), "Local\\a_b-S-1_2");
}

TEST(InstanceKey, CopyDataOfALaterLaunchDecodesToItsHandover) {
  Handover sent{{"C:\\Program Files\\tovi\\tovi.exe", "--x", "中文 arg"}, "C:\\Users\\某人"};
  std::string bytes = encode_handover(sent);
  // Decoding needs the matching tag; non-ASCII arguments and the working directory come back
  // unchanged.
  auto back = handover_from_copy_data(kHandoverCopyDataTag, bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->args, sent.args);
  EXPECT_EQ(back->cwd, sent.cwd);
}

TEST(InstanceKey, CopyDataThatIsNoHandoverIsRefused) {
  std::string good = encode_handover({{"tovi.exe"}, "C:\\"});
  EXPECT_EQ(handover_from_copy_data(kHandoverCopyDataTag + 1, good).error(), "not a handover");
  // Padding with kMaxHandoverBytes spaces keeps the JSON valid but puts it over the limit, so the
  // length alone is refused.
  std::string padded = good + std::string(kMaxHandoverBytes, ' ');
  EXPECT_EQ(handover_from_copy_data(kHandoverCopyDataTag, padded).error(), "handover too long");
  // Malformed: empty text, invalid UTF-8, an object without the fields, args that is not an array,
  // or an array holding a non-string.
  for (std::string bad : {"", "{}", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})", "\xff"}) {
    EXPECT_EQ(handover_from_copy_data(kHandoverCopyDataTag, bad).error(), "malformed handover") << bad;
  }
}

}  // namespace
