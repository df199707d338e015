// What the WebSocket client hands up for each thing it receives, with the debug form the push
// service logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::ws {

enum class FrameKind { Text, Binary, Ping, Pong, Close };

struct WsFrame {
  FrameKind kind = FrameKind::Text;
  // Message or control payload; for Close, the reason the peer gave.
  std::string data;
  // Close only: the peer's close code; none when the stream simply ended.
  std::optional<std::uint16_t> close_code;

  // Names the kind and shows the content: Text("hi"), Binary([1, 2]), Ping([]), Pong([]),
  // Close(1000, "bye") or Close(end of stream). Only the head of a long payload is shown, followed
  // by its size.
  std::string debug() const;
};

// How much of a payload a log line shows: a push may be megabytes long.
inline constexpr std::size_t kLoggedPayloadBytes = 1024;

// The text as it is when short; otherwise its head (whole characters, at most kLoggedPayloadBytes
// bytes) followed by "... (N bytes)".
std::string logged_text(std::string_view text);

}  // namespace tovi::ws
