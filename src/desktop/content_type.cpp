// Content types of served assets.
#include "desktop/content_type.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace tovi::desktop {

namespace {

// The size check keeps substr in range, so input too short for the magic never matches. For
// example, WebP needs at least 12 bytes: "RIFF" at 0 and "WEBP" at 8.
bool starts_with_at(std::string_view bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps tolower defined for bytes above 127. Only ASCII letters
  // change.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string_view sniff_content_type(std::string_view b) {
  using namespace std::string_view_literals;
  // Checks run in order and the first match wins. The MP4 test reads offset 4 and comes last,
  // after every prefix test at offset 0.
  if (starts_with_at(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_at(b, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_at(b, 0, "GIF87a"sv) || starts_with_at(b, 0, "GIF89a"sv)) return "image/gif";
  if (starts_with_at(b, 0, "RIFF"sv) && starts_with_at(b, 8, "WEBP"sv)) return "image/webp";
  if (starts_with_at(b, 0, "RIFF"sv) && starts_with_at(b, 8, "WAVE"sv)) return "audio/x-wav";
  // BMP and icon both demand bytes beyond their short magic, so a 2-byte text "BM" is not taken as
  // a bitmap.
  if (starts_with_at(b, 0, "BM"sv) && b.size() > 14) return "image/bmp";
  if (starts_with_at(b, 0, "\x00\x00\x01\x00"sv) && b.size() > 6) return "image/x-icon";
  if (starts_with_at(b, 0, "%PDF"sv)) return "application/pdf";
  // The literal is split because a hex escape runs on over hex digits: "\x00asm" as one literal
  // would read "\x00a" as a single escape.
  if (starts_with_at(b, 0,
                     "\x00"
                     "asm"sv))
    return "application/wasm";
  if (starts_with_at(b, 0, "wOFF"sv)) return "application/font-woff";
  // WOFF and WOFF2 both report the same type here, while the extension table separates font/woff
  // and font/woff2.
  if (starts_with_at(b, 0, "wOF2"sv)) return "application/font-woff";
  if (starts_with_at(b, 0, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  if (starts_with_at(b, 0, "OTTO"sv)) return "application/font-sfnt";
  if (starts_with_at(b, 0, "\x1f\x8b"sv)) return "application/gzip";
  if (starts_with_at(b, 0, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_at(b, 0, "OggS"sv)) return "audio/ogg";
  if (starts_with_at(b, 0, "ID3"sv)) return "audio/mpeg";
  if (starts_with_at(b, 4, "ftyp"sv)) return "video/mp4";
  return {};
}

std::string_view content_type_for_extension(std::string_view path) {
  // Only the last path segment is searched for a dot, so "a.b/c" has no extension and is served as
  // application/octet-stream.
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The extension is compared in lowercase: "IMG.PNG" gives "png" and therefore image/png.
  std::string ext = lower(name.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> known{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"map", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"rtf", "application/rtf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& [e, type] : known) {
    if (e == ext) return type;
  }
  // A name with an extension not in the table, such as "page.xyz", is served as text/html.
  return "text/html";
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // Only the last four characters are lowercased, and a path shorter than four uses the whole
  // path; "logo.SVG" gives ".svg". SVG is text that no signature above recognises, so its
  // extension decides.
  std::string ext = lower(path.substr(path.size() >= 4 ? path.size() - 4 : 0));
  if (ext == ".svg") return std::string(content_type_for_extension(path));
  // A sniffed type overrides the extension: PNG bytes stored under "x.bin" are served as
  // image/png.
  if (auto sniffed = sniff_content_type(bytes); !sniffed.empty()) return std::string(sniffed);
  return std::string(content_type_for_extension(path));
}

}  // namespace tovi::desktop
