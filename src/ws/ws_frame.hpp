// What the WebSocket client hands up for each thing it receives, with the debug form the push
// service logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovi::ws {

enum class FrameKind { Text, Binary, Ping, Pong, Close };

struct WsFrame {
  FrameKind kind = FrameKind::Text;
  // Message or control payload; for Close, the reason the peer gave.
  std::string data;
  // Close only: the peer's close code; none when the stream simply ended.
  std::optional<std::uint16_t> close_code;

  // Names the kind and shows the content: Text("hi"), Binary([1, 2]), Ping([]), Pong([]),
  // Close(1000, "bye") or Close(end of stream).
  std::string debug() const;
};

}  // namespace tovi::ws
