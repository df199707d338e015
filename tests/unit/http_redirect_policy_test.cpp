// Which redirects the client follows: the same origin over https only, resolved as libcurl would.
#include <gtest/gtest.h>

#include "http/redirect_policy.hpp"

namespace {

TEST(RedirectPolicy, OnlyTheSameOriginOverHttps) {
  const std::string first = "https://api.example.com/admin-api/system/auth/login";
  struct Case {
    const char* location;
    const char* followed;  // the address followed, or none for a refusal
  };
  for (const auto& c : {
           Case{"/admin-api/other?x=1", "https://api.example.com/admin-api/other?x=1"},
           Case{"login2", "https://api.example.com/admin-api/system/auth/login2"},
           Case{"https://API.example.com:443/p", "https://API.example.com:443/p"},
           Case{"http://api.example.com/p", nullptr},
           Case{"https://evil.example.com/p", nullptr},
           Case{"https://api.example.com:8443/p", nullptr},
           Case{"//evil.example.com/p", nullptr},
           Case{"ftp://api.example.com/p", nullptr},
           Case{"https://[bad", nullptr},
       }) {
    SCOPED_TRACE(c.location);
    auto checked = tovi::http::check_redirect(first, first, c.location);
    if (c.followed) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(*checked, c.followed);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().find("refused"), std::string::npos) << checked.error();
    }
  }
  // A relative Location is read against the address that answered, not the first one.
  auto hop = tovi::http::check_redirect(first, "https://api.example.com/a/b/c", "d");
  ASSERT_TRUE(hop);
  EXPECT_EQ(*hop, "https://api.example.com/a/b/d");
}

}  // namespace
