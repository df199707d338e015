// The WebView2 back end's resource answers over the real asset table and serving rules: a fixture
// table built by the same generator as the page's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/serve_asset.hpp"
#include "desktop/webview_request.hpp"

namespace tovi::test {
// The one table the cases below serve from; its entries are expected to match the files that
// fixture_file reads.
extern const desktop::AssetTableData fixture_assets;
}

namespace {

using namespace tovi::desktop;

// The file is read in binary so its bytes compare exactly with a served body. A file that cannot
// be opened reads as an empty string.
std::string fixture_file(const std::string& rel) {
  std::ifstream in(std::string(TOVI_SOURCE_DIR) + "/tests/desktop/fixtures/assets/" + rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server holds the table by reference, so the table must outlive every request made through
// it.
AssetServer server(const AssetTable& table) {
  return [&table](std::string_view path) { return serve_asset(table, path); };
}

// The rows show query and fragment cut off and percent escapes decoded (%20, %2E). "/about" finds
// about.html, and any path naming no asset, such as "/tel-info" or a climb, gets index.html.
TEST(WebViewAssets, LocalRequestsAreAnsweredFromTheTable) {
  struct Case {
    const char* uri;
    const char* file;
    const char* type;
  };
  const Case cases[] = {
      {"http://tovi.localhost", "index.html", "text/html"},
      {"http://tovi.localhost/", "index.html", "text/html"},
      {"http://tovi.localhost/index.html#/tel-info", "index.html", "text/html"},
      {"http://tovi.localhost/assets/app.js?v=3", "assets/app.js", "text/javascript"},
      {"http://tovi.localhost/assets/app.css?", "assets/app.css", "text/css"},
      {"http://tovi.localhost/assets/logo.png#x", "assets/logo.png", "image/png"},
      {"http://tovi.localhost/with%20space/a%20b.txt", "with space/a b.txt", "text/plain"},
      {"http://tovi.localhost/index%2Ehtml", "index.html", "text/html"},
      {"http://tovi.localhost/about", "about.html", "text/html"},
      // Nothing outside the table is reachable: a climb out of the root names no asset, and the
      // page document answers it.
      {"http://tovi.localhost/../../etc/passwd", "index.html", "text/html"},
      {"http://tovi.localhost/%2e%2e/%2e%2e/etc/passwd", "index.html", "text/html"},
      {"http://tovi.localhost/assets/..%2F..%2Fwindows%2Fwin.ini", "index.html", "text/html"},
      {"http://tovi.localhost/..\\..\\tovi.exe", "index.html", "text/html"},
      {"http://tovi.localhost/C:/Windows/win.ini", "index.html", "text/html"},
      {"http://tovi.localhost/tel-info", "index.html", "text/html"},
  };
  AssetTable table(tovi::test::fixture_assets);
  for (const auto& c : cases) {
    auto answer = answer_web_resource_request(c.uri, server(table));
    ASSERT_TRUE(answer) << c.uri;
    EXPECT_EQ(answer->status, 200) << c.uri;
    EXPECT_EQ(response_headers_text(*answer), std::string("Content-Type: ") + c.type) << c.uri;
    EXPECT_EQ(answer->body, fixture_file(c.file)) << c.uri;
  }
}

TEST(WebViewAssets, WithoutThePageDocumentTheRequestFails) {
  // With no index.html to fall back on, the request gets a 404 with an empty body. There is still
  // an answer, because the URI is local.
  AssetTable empty;
  auto answer = answer_web_resource_request("http://tovi.localhost/index.html", server(empty));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_TRUE(answer->body.empty());
}

TEST(WebViewAssets, ForeignRequestsAreNotServed) {
  AssetTable table(tovi::test::fixture_assets);
  // Each URI differs from the local origin in scheme, host or port, so no answer is made and the
  // request goes on unanswered here.
  for (const char* uri : {"https://tovi.localhost/index.html", "http://example.com/index.html",
                          "http://tovi.localhost:8080/index.html", "tovi://localhost/index.html"}) {
    EXPECT_FALSE(answer_web_resource_request(uri, server(table))) << uri;
  }
}

}  // namespace
