// Choosing the cookies for a handshake made outside libcurl: domain, path, secure and expiry rules.
#include <gtest/gtest.h>

#include "http/cookie_match.hpp"

using tovi::http::cookie_header;
using tovi::http::CookieTarget;
using tovi::http::parse_cookie_line;
using tovi::http::StoredCookie;

TEST(CookieMatch, ParsesLibcurlCookieLines) {
  auto host_only = parse_cookie_line("127.0.0.1\tFALSE\t/admin-api\tTRUE\t0\tsid\tabc");
  ASSERT_TRUE(host_only);
  EXPECT_EQ(host_only->domain, "127.0.0.1");
  EXPECT_TRUE(host_only->host_only);
  EXPECT_EQ(host_only->path, "/admin-api");
  EXPECT_TRUE(host_only->secure);
  EXPECT_EQ(host_only->name, "sid");
  EXPECT_EQ(host_only->value, "abc");

  auto domain = parse_cookie_line("#HttpOnly_.example.com\tTRUE\t/\tFALSE\t1999999999\tk\t");
  ASSERT_TRUE(domain);
  EXPECT_EQ(domain->domain, "example.com");
  EXPECT_FALSE(domain->host_only);
  EXPECT_EQ(domain->expires, 1999999999);
  EXPECT_EQ(domain->value, "");

  EXPECT_FALSE(parse_cookie_line("garbage"));
  EXPECT_FALSE(parse_cookie_line("a\tFALSE\t/\tFALSE\tsoon\tk\tv"));
}

TEST(CookieMatch, AppliesDomainPathSecureAndExpiryRules) {
  const std::int64_t now = 1'700'000'000;
  const std::vector<StoredCookie> jar{
      {"api.example.com", true, "/", false, 0, "host", "1"},
      {"example.com", false, "/", false, 0, "dom", "2"},
      {"api.example.com", true, "/admin-api", false, 0, "deep", "3"},
      {"api.example.com", true, "/", true, 0, "sec", "4"},
      {"api.example.com", true, "/", false, now - 1, "old", "5"},
      {"api.example.com", true, "/", false, now + 60, "fresh", "6"},
      {"api.example.com", true, "/", false, 0, "ctl", "a\x01z"},
  };
  struct Case {
    CookieTarget target;
    std::string expected;
  };
  const Case cases[] = {
      {{"https", "api.example.com", "/admin-api/x"}, "deep=3; fresh=6; host=1; sec=4; dom=2"},
      {{"https", "api.example.com", "/admin-apis"}, "fresh=6; host=1; sec=4; dom=2"},
      {{"http", "api.example.com", "/"}, "fresh=6; host=1; dom=2"},
      {{"https", "www.example.com", "/"}, "dom=2"},
      {{"https", "notexample.com", "/"}, ""},
      {{"https", "other.org", "/"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cookie_header(jar, c.target, now), c.expected) << c.target.host << c.target.path;
}
