// URL Standard form encoding: only ASCII alphanumerics and "*-._" pass unescaped.
#include "auth/yudao/form_urlencoded.hpp"

namespace tovi::auth::yudao {

// Each input byte becomes one or three output bytes; for example "a b+é" in UTF-8 gives
// "a+b%2B%C3%A9", so the reserved size is only a lower bound.
std::string form_urlencode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading each byte as unsigned char keeps c >> 4 within 0 to 15, so bytes above 0x7F still
  // index the hex table correctly.
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // The separator goes only between pairs, so an empty list gives an empty string and one pair
    // gives "k=v" with no "&".
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace tovi::auth::yudao
