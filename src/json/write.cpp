// The compact writer's scalars. Numbers follow the shortest round-trip form used by the page's
// side of the protocol, so a balance of 12 reads back in the page as the float it is.
#include "json/write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovi::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";
// The UTF-8 form of U+FFFD, written in place of each byte that starts no valid sequence. Bytes are
// replaced one at a time, so a truncated E2 82 at the end of the text gives two replacements.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Lead bytes C0, C1 and F5 and above, lone continuation bytes and ASCII bytes all give 0. The
// length test comes before each cont call because cont indexes s without bounds, so a lone E2 at
// the end of s returns 0 without reading past it.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t n = s.size() - i;
  auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes that need no change are copied as runs, one append per run, and only escapes and
// replacements are written between runs. For a"b, the run "a" is flushed at the quote, \" is
// appended, run moves to 2, and the last flush adds b.
void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  auto flush = [&](std::size_t end) { out.append(text.data() + run, end - run); };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Printable ASCII, DEL (0x7F) included, stays in the pending run.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8_sequence(text, i);
      if (len != 0) {
        i += len;
        continue;
      }
      // Closes the run before the bad byte, replaces that single byte and starts the next run
      // right after it.
      flush(i);
      out.append(kReplacement);
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    run = ++i;
  }
  flush(i);
  out.push_back('"');
}

// Uses the same run scheme as write_string but adds no quotes and no escapes, so control
// characters, quotes and backslashes pass through unchanged.
void append_utf8_lossy(std::string& out, std::string_view text) {
  std::size_t i = 0;
  std::size_t run = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (std::size_t len = utf8_sequence(text, i); len != 0) {
      i += len;
    } else {
      out.append(text.data() + run, i - run);
      out.append(kReplacement);
      run = ++i;
    }
  }
  out.append(text.data() + run, i - run);
}

void write_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_integer(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // Shortest round-trip digits and decimal exponent from the scientific form "d.ddde±x".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  std::size_t e_at = s.find('e');
  std::array<char, 24> digits{};
  std::size_t len = 0;
  for (char ch : s.substr(0, e_at)) {
    if (ch != '.') digits[len++] = ch;
  }
  // The exponent text keeps its sign and leading zeros, as in "+01" or "-07"; atoi reads both.
  int exp10 = std::atoi(std::string(s.substr(e_at + 1)).c_str());
  // value = 0.d1d2...dn * 10^kk
  int kk = exp10 + 1;
  int n = static_cast<int>(len);
  int k = kk - n;  // value = digits * 10^k
  auto digit_text = std::string_view(digits.data(), len);
  // The layout depends on kk, the count of digits before the decimal point. 12 is "1.2e+01":
  // digits 12, kk 2, k 0, giving "12.0". 123.45 has digits 12345, kk 3, k -2, giving "123.45".
  // 0.001 has kk -2, giving "0.001". 1e22 (kk 23) and 1e-7 (kk -6) take the exponent form. Zero
  // reads as "0e+00" and is written "0.0".
  if (k >= 0 && kk <= 16) {
    out.append(digit_text);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(digit_text.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(digit_text.substr(static_cast<std::size_t>(kk)));
  } else if (kk > -5 && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digit_text);
  } else {
    out.push_back(digit_text[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digit_text.substr(1));
    }
    out.push_back('e');
    // The exponent is one less than kk because the mantissa is written as d.ddd, with one digit
    // before the point.
    write_integer(out, static_cast<std::int64_t>(kk - 1));
  }
}

}  // namespace tovi::json
