#include "ws/ws_url.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>

namespace tovi::ws {

namespace {

// The sizes are compared first so std::equal never reads past b; each byte is lowered through
// unsigned char, so "WSS" matches "wss".
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Visible ASCII only: anything else would break the request line or smuggle a field in.
bool valid_target(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

// Percent-encoded and internationalised host names are refused here, since '%' and bytes above
// ASCII are not in the set.
bool valid_reg_name(std::string_view h) {
  return !h.empty() && std::all_of(h.begin(), h.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

Expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return unexpected(std::string("invalid URL: no scheme"));
  auto scheme = url.substr(0, scheme_end);
  if (!ascii_iequals(scheme, "wss"))
    return unexpected("unsupported URL scheme \"" + std::string(scheme) + "\" (only wss is supported)");
  auto rest = url.substr(scheme_end + 3);
  // The whole remainder is searched, so a '#' in the query refuses the URL too.
  if (rest.find('#') != std::string_view::npos)
    return unexpected(std::string("invalid URL: a WebSocket URL has no fragment"));

  auto authority_end = rest.find_first_of("/?");
  auto authority = rest.substr(0, authority_end);
  auto target = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // Only the authority is searched, so an '@' in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos)
    return unexpected(std::string("invalid URL: user information is not supported"));

  WsUrl out;
  std::string_view host, port;
  // "[::1]:8443" gives host "::1" and port "8443"; anything after ']' other than ":port" is
  // refused, and make_address must yield a v6 address.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return unexpected(std::string("invalid URL: unclosed IPv6 literal"));
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return unexpected(std::string("invalid URL: bad authority"));
      port = after.substr(1);
      if (port.empty()) return unexpected(std::string("invalid URL: empty port"));
    }
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(std::string(host), ec);
    if (ec || !addr.is_v6()) return unexpected(std::string("invalid URL: bad IPv6 literal"));
    out.ip_literal = true;
  } else {
    // The first colon splits host from port, so "a:b:c" leaves port "b:c", which the port check
    // below refuses.
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return unexpected(std::string("invalid URL: empty port"));
    }
    if (host.empty()) return unexpected(std::string("invalid URL: empty host"));
    if (!valid_reg_name(host)) return unexpected(std::string("invalid URL: bad host name"));
    boost::system::error_code ec;
    // A host that parses as dotted IPv4 is marked a literal; any other name stays a name to
    // resolve.
    boost::asio::ip::make_address_v4(std::string(host), ec);
    out.ip_literal = !ec;
  }

  if (!port.empty()) {
    unsigned value = 0;
    // from_chars must consume the whole port: "80x" stops early, "+80" and "-1" fail, and 0 or
    // "65536" are out of range.
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535)
      return unexpected(std::string("invalid URL: bad port"));
    out.port = static_cast<std::uint16_t>(value);
  }

  if (!valid_target(target))
    return unexpected(std::string("invalid URL: the path or query holds a space, control or non-ASCII byte"));
  out.host = std::string(host);
  // Kept exactly as written, brackets and port included.
  out.host_field = std::string(authority);
  out.target = target.empty() ? "/" : target.front() == '?' ? "/" + std::string(target) : std::string(target);
  return out;
}

bool valid_header_name(std::string_view name) {
  static constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
  // The u < 0x80 test keeps isalnum from judging bytes above ASCII.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || specials.find(c) != std::string_view::npos);
  });
}

bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass, so UTF-8 values go through, while CR, LF and other control bytes
    // do not.
    return c == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

}  // namespace tovi::ws
