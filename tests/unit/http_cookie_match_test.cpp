// Choosing the cookies for a handshake made outside libcurl: domain, path, secure and expiry rules.
#include <gtest/gtest.h>

#include "http/cookie_match.hpp"

#include <algorithm>

using tovi::http::cookie_header;
using tovi::http::CookieTarget;
using tovi::http::parse_cookie_line;
using tovi::http::StoredCookie;

// Each input is libcurl's tab-separated cookie-file form: domain, include-subdomains flag, path,
// secure flag, expiry, name, value.
TEST(CookieMatch, ParsesLibcurlCookieLines) {
  auto host_only = parse_cookie_line("127.0.0.1\tFALSE\t/admin-api\tTRUE\t0\tsid\tabc");
  ASSERT_TRUE(host_only);
  EXPECT_EQ(host_only->domain, "127.0.0.1");
  EXPECT_TRUE(host_only->host_only);
  EXPECT_EQ(host_only->path, "/admin-api");
  EXPECT_TRUE(host_only->secure);
  EXPECT_EQ(host_only->name, "sid");
  EXPECT_EQ(host_only->value, "abc");

  // The #HttpOnly_ prefix and the leading dot are both stripped, and the trailing tab still yields
  // an empty value rather than a refusal.
  auto domain = parse_cookie_line("#HttpOnly_.example.com\tTRUE\t/\tFALSE\t1999999999\tk\t");
  ASSERT_TRUE(domain);
  EXPECT_EQ(domain->domain, "example.com");
  EXPECT_FALSE(domain->host_only);
  EXPECT_EQ(domain->expires, 1999999999);
  EXPECT_EQ(domain->value, "");

  EXPECT_FALSE(parse_cookie_line("garbage"));
  // An expiry that is not a number refuses the whole line.
  EXPECT_FALSE(parse_cookie_line("a\tFALSE\t/\tFALSE\tsoon\tk\tv"));
}

// Expiry 0 marks a session cookie that never lapses; old lapsed one second before now and is never
// sent, and the control byte keeps ctl out of every header. The expected order puts the longer
// path first, then the longer domain, then the longer name: deep on /admin-api, then fresh, host
// and sec (names of 5, 4 and 3 bytes on api.example.com), then dom on the shorter example.com.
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

TEST(CookieMatch, SendsNoMoreThanLibcurlWould) {
  const CookieTarget target{"https", "api.example.com", "/"};
  // 80 kB of cookies: only those that fit under libcurl's 8190-byte header go, in its order.
  std::vector<StoredCookie> big;
  // Names c10 to c29 all have three bytes, so no length separates them and list order decides.
  // Each pair is 4004 bytes: two joined by "; " make 8010, and a third would reach 12016, past the
  // limit.
  for (int i = 0; i < 20; ++i)
    big.push_back(
        {"api.example.com", true, "/", false, 0, "c" + std::to_string(i + 10), std::string(4000, 'x')});
  const auto header = cookie_header(big, target, 0);
  EXPECT_EQ(header, "c10=" + std::string(4000, 'x') + "; c11=" + std::string(4000, 'x'));
  EXPECT_LT(header.size(), tovi::http::kMaxCookieHeaderBytes);
  // At most 150 cookies, however small.
  std::vector<StoredCookie> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"api.example.com", true, "/", false, 0, "k" + std::to_string(i), "v"});
  const auto all = cookie_header(many, target, 0);
  // Every value is v, so each '=' marks one cookie: 150 of the 200 go.
  EXPECT_EQ(std::count(all.begin(), all.end(), '='), 150);
}
