// The local origin under WebView2: which URIs are ours, what path they ask for, and the answer's
// shape. Built for Linux and run under Wine as well.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/webview_request.hpp"

namespace {

using namespace tovi::desktop;

// An empty path optional means the URI is not the local origin.
struct PathCase {
  const char* uri;
  std::optional<std::string_view> path;
};

// Scheme and host match in any case, and an explicit port 80 or an empty port is accepted. Query
// and fragment are cut, and no path gives "". Percent escapes and backslashes are left as written
// for the server to judge.
TEST(WebViewRequest, RecognisesTheLocalOriginAndStripsQueryAndFragment) {
  const PathCase cases[] = {
      {"http://tovi.localhost/index.html", "/index.html"},
      {"http://tovi.localhost", ""},
      {"http://tovi.localhost/", "/"},
      {"HTTP://Tovi.LocalHost/a", "/a"},
      {"http://tovi.localhost:80/x", "/x"},
      {"http://tovi.localhost:/x", "/x"},
      {"http://tovi.localhost/assets/app.js?v=1#top", "/assets/app.js"},
      {"http://tovi.localhost?next=/a", ""},
      {"http://tovi.localhost#/sms", ""},
      {"http://tovi.localhost/%2e%2e/%2E%2E/etc/passwd", "/%2e%2e/%2E%2E/etc/passwd"},
      {"http://tovi.localhost/a\\..\\b", "/a\\..\\b"},
      // Foreign: other scheme, host, port, user information, or no URI at all.
      {"https://tovi.localhost/x", std::nullopt},
      {"http://tovi.localhost:8080/x", std::nullopt},
      {"http://tovi.localhost.example.com/x", std::nullopt},
      {"http://example.com/tovi.localhost/", std::nullopt},
      {"http://user@tovi.localhost/", std::nullopt},
      {"http://tovi.localhost@example.com/", std::nullopt},
      {"http://localhost/index.html", std::nullopt},
      {"tovi://localhost/index.html", std::nullopt},
      {"file:///C:/index.html", std::nullopt},
      {"data:text/html,<p>tovi.localhost</p>", std::nullopt},
      {"about:blank", std::nullopt},
      {"http:/tovi.localhost/", std::nullopt},
      {"://tovi.localhost/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_origin_path(c.uri), c.path) << c.uri;
}

TEST(WebViewRequest, TheOriginAndTheRequestFilterNameTheLocalOrigin) {
  EXPECT_EQ(local_origin_path(kWebViewLocalOrigin), "");
  EXPECT_EQ(local_origin_path(std::string(kWebViewLocalOrigin) + "/index.html"), "/index.html");
  // The filter is the origin and "/" followed by one more character, which is dropped here before
  // comparing.
  std::string_view filter_prefix = kWebViewRequestFilter.substr(0, kWebViewRequestFilter.size() - 1);
  EXPECT_EQ(filter_prefix, std::string(kWebViewLocalOrigin) + "/");
}

TEST(WebViewRequest, AnswersFromTheServerOrLetsForeignRequestsThrough) {
  std::vector<std::string> asked;
  // The server records each path it is asked for, so the test can check which requests reached it.
  AssetServer serve = [&](std::string_view path) -> std::optional<ServedAsset> {
    asked.emplace_back(path);
    if (path == "/missing") return std::nullopt;
    return ServedAsset{"/index.html", "<!doctype html>", "text/html"};
  };

  // Query and fragment are stripped before the server sees the path, which arrives as "/tel-info".
  auto page = answer_web_resource_request("http://tovi.localhost/tel-info?x=1#y", serve);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->reason, "OK");
  EXPECT_EQ(response_headers_text(*page), "Content-Type: text/html");
  EXPECT_EQ(page->body, "<!doctype html>");

  // An empty answer from the server becomes 404 "Not Found" with no headers and no body.
  auto missing = answer_web_resource_request("http://tovi.localhost/missing", serve);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->reason, "Not Found");
  EXPECT_TRUE(missing->headers.empty());
  EXPECT_TRUE(missing->body.empty());

  // A foreign URI never reaches the server: only two paths are recorded.
  EXPECT_FALSE(answer_web_resource_request("https://example.com/index.html", serve));
  EXPECT_EQ(asked, (std::vector<std::string>{"/tel-info", "/missing"}));
}

TEST(WebViewRequest, HeadersJoinWithCrLf) {
  WebResourceResponse r{200, "OK", {{"Content-Type", "text/css"}, {"X-A", "1"}}, ""};
  // Header lines are joined by CRLF with none after the last, and a response with no headers gives
  // "".
  EXPECT_EQ(response_headers_text(r), "Content-Type: text/css\r\nX-A: 1");
  EXPECT_EQ(response_headers_text(WebResourceResponse{}), "");
}

}  // namespace
