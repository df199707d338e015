// Recognising the local origin in the URIs WebView2 reports, and answering its resource requests.
#include "desktop/webview_request.hpp"

#include "desktop/navigation.hpp"

namespace tovi::desktop {

std::optional<std::string_view> local_origin_path(std::string_view uri) {
  return local_origin_request_path(uri, kHttpLocalOrigin);
}

std::optional<WebResourceResponse> answer_web_resource_request(std::string_view uri,
                                                               const AssetServer& serve) {
  // A URI outside the local origin gets nullopt and is left unanswered here. A local path the
  // server cannot serve gets a 404 with no headers and an empty body.
  auto path = local_origin_path(uri);
  if (!path) return std::nullopt;
  auto served = serve(*path);
  if (!served) return WebResourceResponse{404, "Not Found", {}, {}};
  return WebResourceResponse{
      200, "OK", {{"Content-Type", std::move(served->content_type)}}, std::move(served->bytes)};
}

// Headers are joined with CRLF and no trailing CRLF; no headers gives an empty string.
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
