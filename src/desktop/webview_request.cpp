// Recognising the local origin in the URIs WebView2 reports, and answering its resource requests.
#include "desktop/webview_request.hpp"

#include <cctype>

namespace tovi::desktop {

namespace {

constexpr std::string_view kLocalScheme = "http";
constexpr std::string_view kLocalHost = "tovi.localhost";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

struct UriParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;  // up to the query or fragment
};

std::optional<UriParts> split_uri(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UriParts parts;
  parts.scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  parts.authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    std::string_view tail = rest.substr(authority_end);
    parts.path = tail.substr(0, tail.find_first_of("?#"));
  }
  return parts;
}

}  // namespace

std::optional<std::string_view> local_origin_path(std::string_view uri) {
  auto parts = split_uri(uri);
  if (!parts || !equal_ignoring_case(parts->scheme, kLocalScheme)) return std::nullopt;
  std::string_view authority = parts->authority;
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority.substr(0, authority.find(':'));
  if (!equal_ignoring_case(host, kLocalHost)) return std::nullopt;
  if (host.size() < authority.size()) {
    std::string_view port = authority.substr(host.size() + 1);
    if (!port.empty() && port != "80") return std::nullopt;
  }
  return parts->path;
}

std::optional<WebResourceResponse> answer_web_resource_request(std::string_view uri,
                                                               const AssetServer& serve) {
  auto path = local_origin_path(uri);
  if (!path) return std::nullopt;
  auto served = serve(*path);
  if (!served) return WebResourceResponse{404, "Not Found", {}, {}};
  return WebResourceResponse{
      200, "OK", {{"Content-Type", std::move(served->content_type)}}, std::move(served->bytes)};
}

std::string response_headers_text(const WebResourceResponse& response) {
  std::string text;
  for (const auto& [name, value] : response.headers) {
    if (!text.empty()) text += "\r\n";
    text += name;
    text += ": ";
    text += value;
  }
  return text;
}

}  // namespace tovi::desktop
