#include "ws/ws_frame.hpp"

#include <fmt/format.h>

namespace tovi::ws {

namespace {

// A quoted text with quotes, backslashes and control bytes escaped, so a log line stays one line.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string bytes(const std::string& s) {
  std::string out = "[";
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(s[i]));
  }
  return out + "]";
}

}  // namespace

std::string WsFrame::debug() const {
  switch (kind) {
    case FrameKind::Text:
      return "Text(" + quoted(data) + ")";
    case FrameKind::Binary:
      return "Binary(" + bytes(data) + ")";
    case FrameKind::Ping:
      return "Ping(" + bytes(data) + ")";
    case FrameKind::Pong:
      return "Pong(" + bytes(data) + ")";
    case FrameKind::Close:
      if (!close_code) return "Close(end of stream)";
      return fmt::format("Close({}, {})", *close_code, quoted(data));
  }
  return "Unknown";
}

}  // namespace tovi::ws
