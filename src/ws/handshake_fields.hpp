// The header fields the push service adds to its WebSocket handshake, so that the backend sees the
// same browser-like request as from its own web page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/browser_identity.hpp"

namespace tovi::ws {

inline constexpr std::string_view kUserAgent = auth::kBrowserUserAgent;

// Whether a cookie store's value may go out as the Cookie field: every byte a horizontal tab or in
// 32..255 other than 127.
bool cookie_value_sendable(std::string_view value);

// User-Agent, Origin, then Cookie when `cookie` is given and sendable; a cookie that is not is
// left out and the handshake goes on without it.
std::vector<std::pair<std::string, std::string>> handshake_fields(std::string_view origin,
                                                                  const std::optional<std::string>& cookie);

}  // namespace tovi::ws
