// Portable helpers of the Windows notification identity.
#include "aumid/windows_text.hpp"

#include <fmt/format.h>

namespace tovi::aumid {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `i` and advances past it; bad input yields U+FFFD and skips the
// maximal subsequence that could have started a valid character.
char32_t decode_one(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Callers keep `i` below s.size(); only the continuation bytes are bounds-checked further down.
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  // lo and hi narrow only the first continuation byte: after E0 it must be A0..BF, which rules out
  // overlong forms, and after F4 it may be at most 8F, which keeps code points at or below
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates in UTF-8
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF cannot start a character, so each one gives its own
    // replacement.
    ++i;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (int n = 0; n < extra; ++n, ++k) {
    unsigned char first_lo = n == 0 ? lo : 0x80, first_hi = n == 0 ? hi : 0xBF;
    if (k >= s.size() || byte(k) < first_lo || byte(k) > first_hi) {
      // The offending byte is not consumed, so it starts the next decode: E2 82 41 gives U+FFFD
      // and then 'A'.
      i = k;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  i = k;
  return cp;
}

}  // namespace

std::u16string to_utf16_nul(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size() + 1);
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = decode_one(utf8, i);
    // For U+1F600 the subtraction leaves 0xF600, which gives the high unit 0xD83D and the low unit
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  out += u'\0';
  return out;
}

std::uint32_t reg_sz_byte_count(const std::u16string& with_nul) {
  // For "ab" with its NUL the size is 3, so the count is 2 x (2 + 1) = 6 bytes; an empty string
  // still gives 2.
  std::size_t units = with_nul.empty() ? 0 : with_nul.size() - 1;
  return static_cast<std::uint32_t>(2 * (units + 1));
}

std::int32_t hresult_from_win32(std::uint32_t status) {
  // Values with the top bit set are already HRESULTs and, like 0, pass through unchanged.
  if (static_cast<std::int32_t>(status) <= 0) return static_cast<std::int32_t>(status);
  // Status 5 (0x00000005) becomes 0x80070005.
  return static_cast<std::int32_t>((status & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

std::string describe_hresult(std::int32_t hresult, std::string_view system_message) {
  while (!system_message.empty() &&
         (system_message.back() == '\n' || system_message.back() == '\r' || system_message.back() == ' ')) {
    system_message.remove_suffix(1);
  }
  return fmt::format("HRESULT(0x{:08X}): {}", static_cast<std::uint32_t>(hresult), system_message);
}

}  // namespace tovi::aumid
