/*
 * Turns frames and texts into short log-ready strings: every payload is cut to kLoggedPayloadBytes
 * and, when cut, followed by its full size in bytes. Text and close reasons are quoted with
 * escapes and cut only between UTF-8 sequences, while binary, ping and pong payloads become
 * decimal byte lists cut at any byte. debug() picks the form by the frame's kind, and logged_text
 * gives the same cut without quoting.
 */
#include "ws/ws_frame.hpp"

#include <fmt/format.h>

namespace tovi::ws {

namespace {

// The first `limit` bytes of `s`, not cutting a UTF-8 sequence in two.
std::string_view head(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string size_note(std::string_view shown, std::string_view whole) {
  // Empty when nothing was cut; otherwise the size of the whole text, not of the part shown.
  if (shown.size() == whole.size()) return {};
  return fmt::format("... ({} bytes)", whole.size());
}

// A quoted text with quotes, backslashes and control bytes escaped, so a log line stays one line.
std::string quoted(std::string_view whole) {
  const std::string_view s = head(whole, kLoggedPayloadBytes);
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
  return out + "\"" + size_note(s, whole);
}

std::string bytes(std::string_view whole) {
  // A plain byte cut is enough here because each byte is printed as a number.
  const std::string_view s = whole.substr(0, kLoggedPayloadBytes);
  std::string out = "[";
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(s[i]));
  }
  return out + "]" + size_note(s, whole);
}

}  // namespace

std::string logged_text(std::string_view text) {
  const std::string_view shown = head(text, kLoggedPayloadBytes);
  return std::string(shown) + size_note(shown, text);
}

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
      // Only the reader's end-of-stream report has no code; a peer close frame without a status
      // already carries 1005.
      if (!close_code) return "Close(end of stream)";
      return fmt::format("Close({}, {})", *close_code, quoted(data));
  }
  // Reached only for a value outside the enum's listed kinds.
  return "Unknown";
}

}  // namespace tovi::ws
