// The browser the client presents itself as, to the REST API and to the push WebSocket alike.
#pragma once

#include <string_view>

namespace tovi::auth {

inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/149.0.0.0 Safari/537.36";

}  // namespace tovi::auth
