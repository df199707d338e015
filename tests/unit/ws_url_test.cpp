// Reading wss:// URLs and checking handshake header fields, and the debug form of received frames.
#include <gtest/gtest.h>

#include "ws/ws_frame.hpp"
#include "ws/ws_url.hpp"

using tovi::ws::FrameKind;
using tovi::ws::parse_ws_url;
using tovi::ws::WsFrame;

// Each case gives the expected pieces. The port defaults to 443 when none is written. ip_literal
// is set for dotted and bracketed addresses. host_field keeps the port only when one was written,
// and keeps the brackets of an IPv6 literal. The target defaults to "/", and a query with no path
// still gets the leading slash.
TEST(WsUrl, ReadsHostPortAndTargetAsGiven) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    bool ip;
    const char* host_field;
    const char* target;
  };
  // The scheme is matched regardless of case. The target keeps percent escapes and the query
  // exactly as written, without decoding them.
  const Case cases[] = {
      {"wss://api.example.com/infra/ws?token=ab%2Fc", "api.example.com", 443, false, "api.example.com",
       "/infra/ws?token=ab%2Fc"},
      {"WSS://127.0.0.1:8443/infra/ws?token=x", "127.0.0.1", 8443, true, "127.0.0.1:8443",
       "/infra/ws?token=x"},
      {"wss://[::1]:9000/p", "::1", 9000, true, "[::1]:9000", "/p"},
      {"wss://host", "host", 443, false, "host", "/"},
      {"wss://host?token=1", "host", 443, false, "host", "/?token=1"},
      {"wss://h/a?token=A.b-c_d~e=&x", "h", 443, false, "h", "/a?token=A.b-c_d~e=&x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = parse_ws_url(c.url);
    // u.error() is read only when parsing failed, and the ASSERT ends the whole test there, so the
    // field checks never read an empty result.
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->ip_literal, c.ip);
    EXPECT_EQ(u->host_field, c.host_field);
    EXPECT_EQ(u->target, c.target);
  }
}

// The refusals cover a missing or wrong scheme, an empty host, a port that is empty, zero, above
// 65535 or not a number, user info, a space in the host, an unclosed or invalid bracket literal
// and a fragment. They also cover a space, a line break, DEL or a non-ASCII byte in the query, as
// in the X-Injected case.
TEST(WsUrl, RefusesUrlsThatMakeNoValidRequest) {
  const char* bad[] = {
      "",
      "api.example.com/infra/ws",
      "https://host/infra/ws",
      "ws://host/infra/ws",  // plain connections are not offered
      "wss:///infra/ws",
      "wss://host:/p",
      "wss://host:0/p",
      "wss://host:65536/p",
      "wss://host:12ab/p",
      "wss://user@host/p",
      "wss://ho st/p",
      "wss://[::1/p",
      "wss://[zz]/p",
      "wss://host/p#frag",
      "wss://host/p?token=a b",
      "wss://host/p?token=a\r\nX-Injected: 1",
      "wss://host/p?token=\x7f",
      "wss://host/p?token=\xc3\xa9",
  };
  for (const char* url : bad) {
    SCOPED_TRACE(url);
    auto u = parse_ws_url(url);
    ASSERT_FALSE(u);
    EXPECT_FALSE(u.error().empty());
    // The URL may carry a token: the error text never repeats it.
    if (std::string_view(url).size() > 12) {
      // Only URLs longer than 12 bytes reach this check. The empty URL would otherwise be found at
      // position 0 of any error text.
      EXPECT_EQ(u.error().find(url), std::string::npos);
    }
  }
}

// Names accept token characters such as letters, _ . ~ and !, and refuse empty text, spaces and
// colons. Values accept tabs, spaces and a raw high byte, but refuse CR, LF, NUL and DEL, the
// bytes that could end or corrupt a header line.
TEST(WsUrl, HeaderFieldChecks) {
  EXPECT_TRUE(tovi::ws::valid_header_name("User-Agent"));
  EXPECT_TRUE(tovi::ws::valid_header_name("X_a.b~!"));
  EXPECT_FALSE(tovi::ws::valid_header_name(""));
  EXPECT_FALSE(tovi::ws::valid_header_name("Bad Name"));
  EXPECT_FALSE(tovi::ws::valid_header_name("Bad:Name"));
  EXPECT_TRUE(tovi::ws::valid_header_value("a=b; c=d\tmore \xe9"));
  EXPECT_TRUE(tovi::ws::valid_header_value(""));
  EXPECT_FALSE(tovi::ws::valid_header_value("a\nb"));
  EXPECT_FALSE(tovi::ws::valid_header_value("a\rb"));
  // The explicit length 3 keeps the NUL inside the string; built from the literal alone, the text
  // would stop after "a".
  EXPECT_FALSE(tovi::ws::valid_header_value(std::string("a\0b", 3)));
  EXPECT_FALSE(tovi::ws::valid_header_value("a\x7f"));
}

TEST(WsFrame, DebugFormNamesKindAndContent) {
  EXPECT_EQ((WsFrame{FrameKind::Text, "{\"type\":\"X\"}", {}}.debug()), R"(Text("{\"type\":\"X\"}"))");
  EXPECT_EQ((WsFrame{FrameKind::Text, "a\nb\\\x01", {}}.debug()), R"(Text("a\nb\\\u{1}"))");
  // The length 3 keeps the trailing NUL, shown as 0. The byte \xff shows as 255, so bytes are
  // printed unsigned.
  EXPECT_EQ((WsFrame{FrameKind::Binary, std::string("\x01\xff\x00", 3), {}}.debug()), "Binary([1, 255, 0])");
  EXPECT_EQ((WsFrame{FrameKind::Ping, "", {}}.debug()), "Ping([])");
  EXPECT_EQ((WsFrame{FrameKind::Pong, "hi", {}}.debug()), "Pong([104, 105])");
  EXPECT_EQ((WsFrame{FrameKind::Close, "bye", 1000}.debug()), R"(Close(1000, "bye"))");
  EXPECT_EQ((WsFrame{FrameKind::Close, "", std::nullopt}.debug()), "Close(end of stream)");
}

// logged_text returns payloads up to kLoggedPayloadBytes unchanged; longer ones are cut to that
// many bytes, followed by the full size.
TEST(WsFrame, LongPayloadsShowTheirHeadAndSize) {
  using tovi::ws::kLoggedPayloadBytes;
  using tovi::ws::logged_text;
  EXPECT_EQ(logged_text("short"), "short");
  const std::string exact(kLoggedPayloadBytes, 'a');
  EXPECT_EQ(logged_text(exact), exact);
  // 16 << 20 is 16,777,216 bytes, the size printed after the cut.
  const std::string big(16 << 20, 'b');
  EXPECT_EQ(logged_text(big), std::string(kLoggedPayloadBytes, 'b') + "... (16777216 bytes)");
  // Whole characters only: a three-byte character across the limit is left out.
  const std::string chinese = std::string(kLoggedPayloadBytes - 1, 'c') + "错" + "尾";
  // After limit - 1 'c' bytes, the three-byte character would run two bytes past the limit, so the
  // head stops at limit - 1 bytes. The size still counts the whole input: (limit - 1) + 3 + 3 =
  // limit + 5 bytes.
  EXPECT_EQ(logged_text(chinese),
            std::string(kLoggedPayloadBytes - 1, 'c') + "... (" + std::to_string(chinese.size()) + " bytes)");
  // The byte list is cut as well, so the debug text stays under four times the limit, and the
  // list's closing bracket comes before the size note.
  const auto binary = WsFrame{FrameKind::Binary, std::string(5000, '\x07'), {}}.debug();
  EXPECT_LT(binary.size(), 4 * kLoggedPayloadBytes);
  EXPECT_TRUE(binary.ends_with("]... (5000 bytes))")) << binary.substr(binary.size() - 40);
  // For text, the closing quote comes before the size note, and the parenthesis of Text(...)
  // closes after it.
  const auto text = WsFrame{FrameKind::Text, big, {}}.debug();
  EXPECT_TRUE(text.ends_with("\"... (16777216 bytes))"));
}
