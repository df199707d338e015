// The page's local origin under WebView2 and the answers to its resource requests. The page lives
// at http://tovi.localhost rather than under a registered custom scheme: a plain http origin needs
// no scheme registration in the environment options, Chromium counts every *.localhost host as
// potentially trustworthy (a secure context, so crypto.subtle and friends work), the web view's
// resource-request filter for that origin answers every request from the asset table before
// anything reaches the network, and local storage, keyed by this origin, persists in the web
// view's data folder between runs. Plain strings in, plain data out: the Win32 back end only
// copies them to and from COM.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/serve_asset.hpp"

namespace tovi::desktop {

inline constexpr std::string_view kWebViewLocalOrigin = "http://tovi.localhost";
// The resource-request filter that routes the local origin's requests to the back end.
inline constexpr std::string_view kWebViewRequestFilter = "http://tovi.localhost/*";

// The path of a local-origin URI, still percent-encoded, without query and fragment ("" for
// "http://tovi.localhost"); nothing for any other URI. Scheme and host compare without regard to
// case; a port other than 80 or any user information makes the URI foreign.
std::optional<std::string_view> local_origin_path(std::string_view uri);

struct WebResourceResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Serves one request path of the local origin; in the program serve_asset over the asset table.
using AssetServer = std::function<std::optional<ServedAsset>(std::string_view request_path)>;

// The answer to a request the web view hands over; nothing when the URI is not of the local
// origin, and the web view then goes on with the request as it would without us.
std::optional<WebResourceResponse> answer_web_resource_request(std::string_view uri,
                                                               const AssetServer& serve);

// The headers as the web view takes them: "Name: value" lines joined by CRLF.
std::string response_headers_text(const WebResourceResponse& response);

}  // namespace tovi::desktop
