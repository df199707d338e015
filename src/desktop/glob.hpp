// Glob patterns of the window grant: window labels and the link opener's URL scope.
#pragma once

#include <string_view>

namespace tovi::desktop {

// "*" matches any run of characters (separators included), "?" any one character; everything
// else matches itself, byte for byte.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

}  // namespace tovi::desktop
