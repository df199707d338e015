// Reading libcurl's cookie list and choosing the cookies a request to a given address would carry.
// The WebSocket handshake happens outside libcurl, so it asks here for the Cookie header that the
// shared cookie engine would have sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::http {

struct StoredCookie {
  std::string domain;  // without a leading dot
  bool host_only = true;
  std::string path;
  bool secure = false;
  std::int64_t expires = 0;  // seconds since the epoch; 0 for a session cookie
  std::string name;
  std::string value;
};

// One line of CURLINFO_COOKIELIST (Netscape format, "#HttpOnly_" prefix allowed).
std::optional<StoredCookie> parse_cookie_line(std::string_view line);

struct CookieTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string path;    // "/" when the address has none
};

bool cookie_applies(const StoredCookie& cookie, const CookieTarget& target, std::int64_t now);

// What libcurl sends at most in one request: this many cookies, and a Cookie header value shorter
// than this many bytes (counted its way); the cookies after the first that does not fit stay home.
inline constexpr std::size_t kMaxCookiesSent = 150;
inline constexpr std::size_t kMaxCookieHeaderBytes = 8190;

// "name=value; name2=value2" in the order libcurl sends them (longer paths first), within libcurl's
// limits above; "" when none. A cookie whose name or value holds a control byte is left out: it
// cannot go into a header.
std::string cookie_header(std::vector<StoredCookie> cookies, const CookieTarget& target, std::int64_t now);

}  // namespace tovi::http
