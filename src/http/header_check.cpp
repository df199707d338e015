// Validation of methods and header fields before a request leaves.
#include "http/header_check.hpp"

#include <cstdio>

namespace tovi::http {

namespace {

// Letters, digits and fifteen punctuation marks; bytes 0x80 and up fail, so a UTF-8 method or name
// is refused.
bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// CR, LF and NUL are refused, which stops a value from ending its header line early; HTAB and
// bytes 0x80 and up pass.
bool is_forbidden_value_byte(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Printable form of a name for a diagnostic; control bytes become \xNN.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      // "\x" plus two hex digits and the terminating NUL take five bytes, within buf's eight.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

bool is_valid_header_value(std::string_view s) {
  for (unsigned char c : s)
    if (is_forbidden_value_byte(c)) return false;
  return true;
}

// Sizes are compared first, then bytes with ASCII folding only: "Accept" equals "accept", but no
// other letters fold.
bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only the first fault is reported: the method first, then the headers in list order. An empty
// method or name fails as no token, while an empty value passes.
std::optional<std::string> check_method_and_headers(std::string_view method, const HeaderList& headers) {
  if (!is_http_token(method)) return "invalid HTTP method \"" + printable(method) + "\"";
  for (const auto& [name, value] : headers) {
    if (!is_http_token(name)) return "invalid header name \"" + printable(name) + "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto c = static_cast<unsigned char>(value[i]);
      if (is_forbidden_value_byte(c)) {
        char buf[96];
        // For a LF at offset 3 this ends "holds the forbidden byte 0x0a at offset 3"; the value's
        // bytes never enter the message.
        std::snprintf(buf, sizeof buf, "\" holds the forbidden byte 0x%02x at offset %zu", c, i);
        return "invalid header value: the value of \"" + printable(name) + buf;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tovi::http
