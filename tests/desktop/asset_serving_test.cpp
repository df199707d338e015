// The embedded asset table and the serving rules of the local origin, over a fixture table built by
// the same generator as the page's.
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/asset_table.hpp"
#include "desktop/content_type.hpp"
#include "desktop/serve_asset.hpp"
#include "support/log_capture.hpp"

namespace tovi::test {
// Every test builds its AssetTable from this one fixture table.
extern const desktop::AssetTableData fixture_assets;
}

namespace {

using tovi::desktop::AssetTable;
using tovi::desktop::serve_asset;

// A file that cannot be opened yields an empty string, so a wrong key shows up as a content
// mismatch rather than a crash.
std::string fixture_file(const std::string& rel) {
  std::ifstream in(std::string(TOVI_SOURCE_DIR) + "/tests/desktop/fixtures/assets/" + rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

AssetTable table() { return AssetTable(tovi::test::fixture_assets); }

TEST(AssetTable, FindsEveryFileByExactKeyAndDecompressesIt) {
  AssetTable t = table();
  for (std::string rel :
       {"index.html", "assets/app.js", "assets/logo.png", "docs/index.html", "with space/a b.txt"}) {
    auto bytes = t.find_asset("/" + rel);
    ASSERT_TRUE(bytes) << rel;
    EXPECT_EQ(*bytes, fixture_file(rel)) << rel;
  }
  // find_asset matches the key exactly (leading '/', case, no trailing slash); normalising the
  // request is serve_asset's job.
  EXPECT_FALSE(t.find_asset("/Index.html"));
  EXPECT_FALSE(t.find_asset("index.html"));
  EXPECT_FALSE(t.find_asset("/index.html/"));
  EXPECT_FALSE(t.find_asset(""));
}

TEST(AssetTable, ListsStoredBytesCompressedEvenWhenLarger) {
  auto list = table().list_assets();
  // Keys must come out in strictly increasing order, so a duplicate key fails too.
  ASSERT_EQ(list.size(), 11u);
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].first, list[i].first);
  for (const auto& [key, stored] : list) {
    auto plain = tovi::desktop::brotli_decompress(reinterpret_cast<const unsigned char*>(stored.data()),
                                                  stored.size());
    ASSERT_TRUE(plain) << key;
    // key.substr(1) drops the leading '/' to get the fixture path.
    EXPECT_EQ(*plain, fixture_file(std::string(key.substr(1))));
  }
}

TEST(AssetTable, DamagedBrotliGivesNothing) {
  // Cutting one byte off a valid stream, feeding text that is not Brotli, and appending a byte
  // after a complete stream must each give no result.
  std::string stored(table().list_assets().front().second);
  auto plain = tovi::desktop::brotli_decompress(reinterpret_cast<const unsigned char*>(stored.data()),
                                                stored.size() - 1);
  EXPECT_FALSE(plain);
  std::string garbage = "not brotli at all";
  EXPECT_FALSE(tovi::desktop::brotli_decompress(reinterpret_cast<const unsigned char*>(garbage.data()),
                                                garbage.size()));
  stored += "x";  // trailing bytes after the stream's end
  EXPECT_FALSE(
      tovi::desktop::brotli_decompress(reinterpret_cast<const unsigned char*>(stored.data()), stored.size()));
}

struct ServeCase {
  const char* request;
  const char* key;
  const char* type;
};

TEST(ServeAsset, MapsRequestPathsToKeysAndTypes) {
  // The rows cover percent decoding (%2E, %20), backslash turned to slash, repeated slashes
  // collapsed, a trailing slash dropped, and the fallbacks "/about" to about.html and "/docs" to
  // docs/index.html.
  const ServeCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index%2Ehtml", "/index.html", "text/html"},
      {"/assets/app.js/", "/assets/app.js", "text/javascript"},
      {"/assets/app.css", "/assets/app.css", "text/css"},
      {"/assets/logo.png", "/assets/logo.png", "image/png"},
      {"/assets/data.json", "/assets/data.json", "application/json"},
      {"/assets/icon.svg", "/assets/icon.svg", "image/svg+xml"},
      {"/assets/LICENSE", "/assets/LICENSE", "application/octet-stream"},
      {"/assets/file.xyz", "/assets/file.xyz", "text/html"},
      {"/with%20space/a%20b.txt", "/with space/a b.txt", "text/plain"},
      {"/assets\\app.js", "/assets/app.js", "text/javascript"},
      {"//assets//app.js", "/assets/app.js", "text/javascript"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      // Paths that name no asset get the page document.
      {"/tel-info", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"/favicon.svg", "/index.html", "image/svg+xml"},
      {"/%zz", "/index.html", "text/html"},
      {"/%E4%BD%A0%FF", "/index.html", "text/html"},
  };
  AssetTable t = table();
  // The type is checked apart from the key: "/favicon.svg" gets index.html's bytes with the SVG
  // type.
  for (const auto& c : cases) {
    auto served = serve_asset(t, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->bytes, fixture_file(std::string(c.key).substr(1))) << c.request;
  }
}

TEST(ServeAsset, LogsEachFallbackAtDebug) {
  tovi::test::LogCapture cap;
  // A miss is expected to log each fallback it tries, all three at debug level under the assets
  // target.
  serve_asset(table(), "/tel-info");
  using tovi::logging::Level;
  EXPECT_TRUE(cap.contains(Level::Debug, "tovi::desktop::assets",
                           "Asset `tel-info` not found; fallback to tel-info.html"));
  EXPECT_TRUE(cap.contains(Level::Debug, "tovi::desktop::assets",
                           "Asset `tel-info` not found; fallback to tel-info/index.html"));
  EXPECT_TRUE(cap.contains(Level::Debug, "tovi::desktop::assets",
                           "Asset `tel-info` not found; fallback to index.html"));
}

TEST(ServeAsset, PercentDecodingKeepsStrayPercentAndRepairsUtf8) {
  using tovi::desktop::percent_decode_lossy;
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  // A '%' not followed by two hex digits stays literal, so "%g1%41" keeps "%g1" and decodes "%41"
  // to "A".
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(percent_decode_lossy("%4"), "%4");
  EXPECT_EQ(percent_decode_lossy("%g1%41"), "%g1A");
  EXPECT_EQ(percent_decode_lossy("%E4%BD%A0"), "\xE4\xBD\xA0");
  EXPECT_EQ(percent_decode_lossy("x%FFy"), "x" + bad + "y");
  EXPECT_EQ(percent_decode_lossy("%E4%BDA"), bad + bad + "A");  // one per byte of a cut sequence
  // NUL is replaced as well, so a decoded path never holds a zero byte.
  EXPECT_EQ(percent_decode_lossy("a%00b"), "a" + bad + "b");
  EXPECT_EQ(percent_decode_lossy("%ED%A0%80"), bad + bad + bad);  // a surrogate
}

// The repair matches GLib's g_utf8_make_valid, which served the page until the desktop layer
// stopped depending on GLib, on every short sequence of the bytes where UTF-8's rules change.
TEST(ServeAsset, PercentDecodingRepairsUtf8AsGLibDoes) {
  constexpr std::array<unsigned char, 21> kBytes{0x00, 0x2F, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                                 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                                 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::string raw;
  int compared = 0;
  // Depth-first over every sequence of up to four table bytes: each call percent-encodes raw,
  // compares with GLib, then extends raw by each byte and backtracks with pop_back.
  std::function<void(std::size_t)> each = [&](std::size_t left) {
    std::string encoded;
    for (unsigned char b : raw) encoded += fmt::format("%{:02X}", b);
    gchar* fixed = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
    ASSERT_EQ(tovi::desktop::percent_decode_lossy(encoded), fixed) << encoded;
    g_free(fixed);
    ++compared;
    // ASSERT_EQ returns only from the current call, so the fatal-failure check stops the whole
    // descent after the first mismatch.
    if (left == 0 || testing::Test::HasFatalFailure()) return;
    for (unsigned char b : kBytes) {
      raw.push_back(static_cast<char>(b));
      each(left - 1);
      raw.pop_back();
    }
  };
  each(4);
  // 1 + 21 + 441 + 9261 + 194481 = 204205 sequences.
  EXPECT_EQ(compared, 1 + 21 + 21 * 21 + 21 * 21 * 21 + 21 * 21 * 21 * 21);
}

TEST(ContentType, SniffsBinaryFormatsBeforeTheExtension) {
  using tovi::desktop::content_type_for;
  // PNG bytes take the PNG type despite a .js name, yet an .svg name keeps the SVG type; a dot in
  // the directory "dir.d" gives the file no extension.
  EXPECT_EQ(content_type_for("/a.js", "\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(content_type_for("/a.svg", "\x89PNG\r\n\x1a\n...."), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.mjs", "export {}"), "text/javascript");
  EXPECT_EQ(content_type_for("/dir.d/file", "plain"), "application/octet-stream");
}

}  // namespace
