// Reading a wss:// URL into what the connection needs, and the checks that keep a handshake
// request well-formed (no byte that would break the request line or a header field).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::ws {

struct WsUrl {
  std::string host;  // as resolved and verified: an IPv6 literal without its brackets
  std::uint16_t port = 443;
  bool ip_literal = false;  // the host is an IP address: no SNI, the certificate is matched by IP
  std::string host_field;   // the Host header field: the URL's authority (port kept when given)
  std::string target;       // path and query exactly as given; "/" when the URL has no path
};

// Errors name what is wrong and never repeat the URL, which carries a token.
Expected<WsUrl, std::string> parse_ws_url(std::string_view url);

// Whether a header field can go out as given: the name an HTTP token, the value without control
// bytes other than horizontal tab.
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace tovi::ws
