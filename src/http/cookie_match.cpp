// Cookie matching by the rules of RFC 6265 section 5.4: domain, path, secure flag and expiry.
#include "http/cookie_match.hpp"

#include <algorithm>
#include <charconv>

#include "http/header_check.hpp"

namespace tovi::http {

namespace {

// ASCII-only lowering: bytes outside A-Z, UTF-8 included, pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The host is lower case already (CookieTarget); the stored domain is lowered here. A host-only
// cookie needs an exact match. Otherwise the host must end in "." plus the domain: domain "b.c"
// matches "a.b.c" but not "ab.c", whose byte before the suffix is 'a'.
bool domain_matches(const StoredCookie& c, const std::string& host) {
  auto domain = lower(c.domain);
  if (host == domain) return true;
  if (c.host_only || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// Cookie path "/docs" matches "/docs" and "/docs/x" but not "/docsx": without a trailing '/', the
// next request byte must be '/'. The index is in range because request_path is longer here. An
// empty cookie path matches any path.
bool path_matches(const std::string& cookie_path, const std::string& request_path) {
  if (cookie_path.empty() || request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

}  // namespace

std::optional<StoredCookie> parse_cookie_line(std::string_view line) {
  constexpr std::string_view http_only = "#HttpOnly_";
  // The HttpOnly mark is dropped: StoredCookie has no field for it.
  if (line.starts_with(http_only)) line.remove_prefix(http_only.size());
  std::vector<std::string_view> fields;
  // Splits at every tab, so a value holding a tab gives more than seven fields and the line is
  // refused.
  while (true) {
    auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  // A line whose empty value lost its last field has six fields; it is completed rather than
  // refused.
  if (fields.size() == 6) fields.emplace_back();  // empty value
  if (fields.size() != 7) return std::nullopt;
  StoredCookie c;
  // Field 1 is the subdomain flag: anything but exactly "TRUE" makes the cookie host-only.
  c.host_only = fields[1] != "TRUE";
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  c.domain = std::string(domain);
  c.path = std::string(fields[2]);
  c.secure = fields[3] == "TRUE";
  // The expiry must be a whole integer filling the field; trailing text or an empty field refuses
  // the line.
  auto [ptr, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), c.expires);
  if (ec != std::errc() || ptr != fields[4].data() + fields[4].size()) return std::nullopt;
  c.name = std::string(fields[5]);
  c.value = std::string(fields[6]);
  return c;
}

bool cookie_applies(const StoredCookie& cookie, const CookieTarget& target, std::int64_t now) {
  // Zero never expires here; any other expiry at or before now drops the cookie.
  if (cookie.expires != 0 && cookie.expires <= now) return false;
  if (cookie.secure && target.scheme != "https" && target.scheme != "wss") return false;
  return domain_matches(cookie, target.host) && path_matches(cookie.path, target.path);
}

std::string cookie_header(std::vector<StoredCookie> cookies, const CookieTarget& target, std::int64_t now) {
  std::erase_if(cookies, [&](const StoredCookie& c) {
    return !cookie_applies(c, target, now) || !is_valid_header_value(c.name) ||
           !is_valid_header_value(c.value) || c.name.find(';') != std::string::npos;
  });
  // libcurl's own order: longer path, then longer domain, then longer name first.
  std::stable_sort(cookies.begin(), cookies.end(), [](const StoredCookie& a, const StoredCookie& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    if (a.domain.size() != b.domain.size()) return a.domain.size() > b.domain.size();
    return a.name.size() > b.name.size();
  });
  if (cookies.size() > kMaxCookiesSent) cookies.resize(kMaxCookiesSent);
  std::string out;
  std::size_t counted = 0;  // as libcurl counts: name, value and "=" of each, "; " between
  for (const auto& c : cookies) {
    const std::size_t add = c.name.size() + c.value.size() + 1;
    // Cookie "a=b" adds 3; each later one also adds 2 for "; ". The loop stops at the first cookie
    // that would bring the count to the limit or past it, even if a shorter one after it would
    // fit.
    if (counted + add >= kMaxCookieHeaderBytes) break;
    counted += add + (out.empty() ? 0 : 2);
    if (!out.empty()) out += "; ";
    // A cookie with an empty name goes out as its bare value, with no '='.
    if (!c.name.empty()) {
      out += c.name;
      out += '=';
    }
    out += c.value;
  }
  return out;
}

}  // namespace tovi::http
