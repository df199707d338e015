// The asset-serving rules of the page's local origin.
#include "desktop/serve_asset.hpp"

#include "desktop/content_type.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "util/hex.hpp"

namespace tovi::desktop {

namespace {

constexpr std::string_view kLogTarget = "tovi::desktop::assets";

// Every byte that starts no valid sequence becomes U+FFFD, and so does a NUL: no key holds one.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t start = 0;;) {
    std::size_t nul = bytes.find('\0', start);
    json::append_utf8_lossy(out, bytes.substr(start, nul - start));
    if (nul == std::string_view::npos) return out;
    out += "\xEF\xBF\xBD";
    start = nul + 1;
  }
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return utf8_lossy(out);
}

std::string asset_key_for(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  auto found = [&](std::string key) -> std::optional<ServedAsset> {
    auto bytes = table.find_asset(key);
    if (!bytes) return std::nullopt;
    std::string type = content_type_for(key, *bytes);
    return ServedAsset{std::move(key), std::move(*bytes), std::move(type)};
  };

  if (auto hit = found(asset_key_for(path))) return hit;
  logging::debug(kLogTarget, "Asset `{}` not found; fallback to {}.html", path, path);
  if (auto hit = found(asset_key_for(path + ".html"))) return hit;
  logging::debug(kLogTarget, "Asset `{}` not found; fallback to {}/index.html", path, path);
  if (auto hit = found(asset_key_for(path + "/index.html"))) return hit;
  logging::debug(kLogTarget, "Asset `{}` not found; fallback to index.html", path);
  if (auto page = found("/index.html")) {
    // The page answers every path that names no asset, typed by the request's path (an icon link
    // to a missing ".svg" gets it as "image/svg+xml"); a path without an extension, such as a
    // route, still gets "text/html", so the web view renders the page instead of downloading it.
    std::string_view type = content_type_for_extension(path);
    page->content_type =
        type == "application/octet-stream" ? "text/html" : content_type_for(path, page->bytes);
    return page;
  }
  return std::nullopt;
}

}  // namespace tovi::desktop
