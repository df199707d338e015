// Header fields of the push service's handshake.
#include "ws/handshake_fields.hpp"

#include <algorithm>

namespace tovi::ws {

// Refusing CR, LF and the other control bytes keeps the value from ending or splitting the header
// line.
bool cookie_value_sendable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte != 127);
  });
}

std::vector<std::pair<std::string, std::string>> handshake_fields(std::string_view origin,
                                                                  const std::optional<std::string>& cookie) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back("User-Agent", std::string(kUserAgent));
  fields.emplace_back("Origin", std::string(origin));
  // An empty optional or a value with a refused byte is simply left out; nothing here reports it.
  if (cookie && cookie_value_sendable(*cookie)) fields.emplace_back("Cookie", *cookie);
  return fields;
}

}  // namespace tovi::ws
