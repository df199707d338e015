// The push service's handshake fields: their order, and which cookie values may go out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ws/handshake_fields.hpp"

using tovi::ws::cookie_value_sendable;
using tovi::ws::handshake_fields;

namespace {

// Checks which cookie bytes may go out in the push service's handshake, and that handshake_fields
// always lists User-Agent, then Origin, then Cookie. The Cookie field is left out when its value
// is absent or unsendable.
TEST(HandshakeFields, CookieBytesAreTabOr32To255Except127) {
  for (int b = 0; b < 256; ++b) {
    // Every byte from 0 to 255 is tried inside a cookie. Only tab, or 32 and above except 127, may
    // pass, so UTF-8 passes and CR, LF and NUL do not.
    const bool allowed = b == '\t' || (b >= 32 && b != 127);
    const std::string value = "SESSION=a" + std::string(1, static_cast<char>(b)) + "b";
    EXPECT_EQ(cookie_value_sendable(value), allowed) << "byte " << b;
  }
  EXPECT_TRUE(cookie_value_sendable("a=1; b=x y"));
  EXPECT_TRUE(cookie_value_sendable("n=\xe4\xbd\xa0"));
  EXPECT_FALSE(cookie_value_sendable("a=1\r\nX-Injected: 1"));
  EXPECT_FALSE(cookie_value_sendable(std::string("a=1\0b", 5)));
}

TEST(HandshakeFields, UserAgentOriginThenCookieOnlyWhenSendable) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const std::string ua(tovi::ws::kUserAgent);
  const std::string origin = "https://api.example.com:8443";
  EXPECT_EQ(handshake_fields(origin, "a=1; b=2"),
            (Fields{{"User-Agent", ua}, {"Origin", origin}, {"Cookie", "a=1; b=2"}}));
  EXPECT_EQ(handshake_fields(origin, std::nullopt), (Fields{{"User-Agent", ua}, {"Origin", origin}}));
  // An unsendable cookie drops just that field; the handshake keeps its other two fields.
  EXPECT_EQ(handshake_fields(origin, "a=1\nb=2"), (Fields{{"User-Agent", ua}, {"Origin", origin}}));
  EXPECT_EQ(handshake_fields(origin, "a=\x7f"), (Fields{{"User-Agent", ua}, {"Origin", origin}}));
  EXPECT_EQ(ua,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/149.0.0.0 Safari/537.36");
}

}  // namespace
