// Answers a request of the page's local origin from the asset table: path to key, the fallback
// chain that ends at the page document, and the content type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/asset_table.hpp"

namespace tovi::desktop {

struct ServedAsset {
  std::string key;  // the key that answered
  std::string bytes;
  std::string content_type;
};

// Percent escapes decoded ("%" with two hex digits; any other "%" stays), then read as UTF-8: each
// byte that starts no valid sequence, and each NUL, becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);
// The table key for a path (no leading "/"): "/" plus its components joined by "/"; "\" separates
// components too, empty and "." components drop out.
std::string asset_key_for(std::string_view path);

// Nothing when not even the page document is in the table.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace tovi::desktop
