// Resolving a Location against the address that answered, with libcurl's own URL parser (the one
// that would follow it), and comparing origins with default ports made explicit.
#include "http/redirect_policy.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace tovi::http {

namespace {

// url only serves messages and the result; equality looks at scheme, host and port alone.
struct Origin {
  std::string scheme, host, port, url;
  bool operator==(const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Empty when libcurl cannot give that part (an address without a host, say), which makes origin_of
// refuse the address.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, which, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string out = value ? value : "";
  curl_free(value);
  return out;
}

// The origin of `url`, resolved against `base` when one is given and `url` is relative.
std::optional<Origin> origin_of(std::string_view url, std::string_view base = {}) {
  // c_str() would cut the text at an embedded NUL, so libcurl would parse another address than the
  // one given; such input is refused.
  if (url.find('\0') != std::string_view::npos || base.find('\0') != std::string_view::npos)
    return std::nullopt;
  UrlHandle h(curl_url(), &curl_url_cleanup);
  if (!h) return std::nullopt;
  if (!base.empty() &&
      curl_url_set(h.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = part(h.get(), CURLUPART_SCHEME);
  auto host = part(h.get(), CURLUPART_HOST);
  auto port = part(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto full = part(h.get(), CURLUPART_URL);
  if (!scheme || !host || !port || !full) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port, *full};
}

}  // namespace

Expected<std::string, std::string> check_redirect(std::string_view first_url, std::string_view current_url,
                                                  std::string_view location) {
  auto first = origin_of(first_url);
  auto target = origin_of(location, current_url);
  if (!first || !target) return unexpected(std::string("redirect to an unreadable address refused"));
  if (target->scheme != "https") return unexpected("redirect to " + target->url + " refused: not https");
  // Each hop is compared with the first request's origin, not the current one, so a chain of
  // redirects cannot drift away; a request first sent over http follows no redirect at all, since
  // the target must be https.
  if (!(*target == *first))
    return unexpected("redirect to " + target->url + " refused: another origin than " + first->scheme +
                      "://" + first->host + ":" + first->port);
  return target->url;
}

}  // namespace tovi::http
