// The WebSocket client under the push service: one TLS connection to a wss:// URL, text and ping
// sends, and every received frame (messages, pings, pongs, close) in arrival order. Beast and
// OpenSSL stay in the .cpp; this header is cheap to include.
//
// A reader runs beside each open connection and queues what arrives, so receive() only waits on
// that queue: it may be cancelled (for instance as the losing side of a first-of wait) any number
// of times without harming the connection or losing a frame.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "util/expected.hpp"
#include "ws/ws_frame.hpp"

namespace tovi::ws {

struct WsConnectError {
  std::string text;
  // Set when the server answered the upgrade request with an ordinary HTTP response.
  std::optional<int> http_status;
};

struct WsOptions {
  // Set in this order after the client's own handshake fields (Host, Upgrade, Connection,
  // Sec-WebSocket-Key, Sec-WebSocket-Version); a name given here replaces the client's own field.
  std::vector<std::pair<std::string, std::string>> headers;
  // A PEM file of CAs trusted besides the system's.
  std::optional<std::string> extra_ca_file;
  // TCP, TLS and the upgrade together; past it the attempt fails.
  std::chrono::milliseconds connect_limit{30'000};
  // A text or ping not written within this drops the connection and fails the send: a peer that
  // stopped reading would otherwise hold the writer for ever.
  std::chrono::milliseconds write_limit{30'000};
};

// A handshake field value longer than this is refused before anything is sent.
inline constexpr std::size_t kMaxHandshakeFieldBytes = 16 * 1024;

class WsConnection {
 public:
  struct Impl;
  using Incoming = Expected<WsFrame, std::string>;

  // Resolves, connects over TCP, makes the TLS session (peer and host name always verified) and
  // performs the upgrade. Only wss:// URLs; port 443 unless the URL names one. The URL's path and
  // query go out exactly as given.
  static rt::Task<Expected<std::unique_ptr<WsConnection>, WsConnectError>> connect(std::string url,
                                                                                   WsOptions options);

  WsConnection(std::shared_ptr<Impl> impl, rt::Receiver<Incoming> incoming);
  // Drops the TCP connection without a closing handshake; the reader ends on its own.
  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  // Both complete once the frame is written, or fail once the write limit has passed (the
  // connection is then dropped); sends from several coroutines are taken in turn. Like connect(),
  // they end with no result (operation_aborted) when the caller is cancelled.
  rt::Task<Expected<void, std::string>> send_text(std::string text);
  rt::Task<Expected<void, std::string>> send_ping();

  // The next received frame: Text/Binary messages, Ping/Pong, then a final Close (with the peer's
  // code and reason, or without a code when the stream just ended) or an error text. After that
  // final item every call gives an error.
  rt::Task<Incoming> receive();

  // When the last frame of any kind (control frames included) arrived, or the connection opened.
  std::chrono::steady_clock::time_point last_received() const;

 private:
  std::shared_ptr<Impl> impl_;
  rt::Receiver<Incoming> incoming_;
};

}  // namespace tovi::ws
