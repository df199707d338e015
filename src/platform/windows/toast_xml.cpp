/*
 * Builds the generic toast document by placing the title and the body in two text elements. Each
 * byte is escaped: the five XML special characters become entities, while tab, LF and CR pass
 * through. Any other byte below 0x20 becomes the UTF-8 bytes of U+FFFD, so "\x07" becomes three
 * bytes. Bytes from 0x80 upward are copied unchanged, so multibyte UTF-8 survives intact.
 */
#include "platform/windows/toast_xml.hpp"

namespace tovi::platform::windows {
namespace {

void append_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += c;
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

std::string toast_xml(std::string_view title, std::string_view body) {
  std::string out = R"(<toast><visual><binding template="ToastGeneric"><text>)";
  append_text(out, title);
  out += "</text><text>";
  append_text(out, body);
  out += "</text></binding></visual></toast>";
  return out;
}

}  // namespace tovi::platform::windows
