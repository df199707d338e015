// The WebSocket client on Boost.Beast over TLS. Every operation on a stream runs on that
// connection's own strand; a reader coroutine there reads for as long as the connection lives and
// queues what arrives, because cancelling a Beast read would end the stream.
#include "ws/ws_client.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <chrono>

#include "platform/tls_trust.hpp"
#include "runtime/sync.hpp"
#include "ws/ws_url.hpp"

namespace tovi::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Strand = asio::strand<asio::any_io_executor>;

Expected<ssl::context, std::string> make_tls_context(const WsOptions& options) {
  ssl::context ctx(ssl::context::tls_client);
  if (auto system = platform::add_system_trust(ctx.native_handle()); !system)
    return unexpected("TLS error: cannot load the system's CAs: " + system.error());
  beast::error_code ec;
  if (options.extra_ca_file) {
    ctx.load_verify_file(*options.extra_ca_file, ec);
    if (ec)
      return unexpected("TLS error: cannot load the CA file " + *options.extra_ca_file + ": " + ec.message());
  }
  ctx.set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

struct WsConnection::Impl {
  Impl(Strand s, ssl::context ctx) : strand(std::move(s)), tls(std::move(ctx)), ws(strand, tls) {}

  // Closing the socket ends any pending operation; used once the owner is gone.
  void drop() {
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
  }

  Strand strand;
  std::chrono::milliseconds write_limit{30'000};
  ssl::context tls;  // must outlive the stream
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  rt::AsyncMutex write_lock;  // one write at a time, as Beast requires
  rt::Sender<Incoming> incoming;
  bool close_received = false;
  // Written on the strand, read by the connection's owner anywhere.
  std::atomic<std::chrono::steady_clock::rep> last_received{0};

  void received() { last_received.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
};

namespace {

// What the connect step hands back across co_spawn, which needs a default-constructible result.
struct Opened {
  std::shared_ptr<WsConnection::Impl> impl;
  rt::Receiver<WsConnection::Incoming> incoming;
  WsConnectError error;
};

Opened fail(std::string text, std::optional<int> status = std::nullopt) {
  return Opened{nullptr, {}, WsConnectError{std::move(text), status}};
}

WsFrame close_frame(const websocket::close_reason& reason) {
  // A close frame without a status gets the code that means exactly that.
  auto code = reason.code == websocket::close_code::none ? std::uint16_t{1005}
                                                         : static_cast<std::uint16_t>(reason.code);
  return WsFrame{FrameKind::Close, std::string(reason.reason.data(), reason.reason.size()), code};
}

rt::Task<void> read_frames(std::shared_ptr<WsConnection::Impl> impl) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await impl->ws.async_read(buffer, use_tuple);
    if (!ec) impl->received();
    // After the peer's close frame (already reported) only the closing handshake is left; how it
    // ends changes nothing.
    if (ec && impl->close_received) break;
    if (ec == asio::error::eof) {
      impl->incoming.send(WsFrame{FrameKind::Close, {}, std::nullopt});
      break;
    }
    if (ec) {
      impl->incoming.send(unexpected(ec.message()));
      break;
    }
    WsFrame frame{impl->ws.got_text() ? FrameKind::Text : FrameKind::Binary,
                  beast::buffers_to_string(buffer.data()), std::nullopt};
    buffer.consume(buffer.size());
    if (!impl->incoming.send(std::move(frame))) break;  // the connection's owner is gone
  }
  impl->incoming.reset();  // the receiver sees the end after the last item
  impl->drop();
}

rt::Task<Opened> open_connection(Strand strand, WsUrl url, WsOptions options) {
  auto tls = make_tls_context(options);
  if (!tls) co_return fail(std::move(tls.error()));
  auto impl = std::make_shared<WsConnection::Impl>(strand, std::move(*tls));
  impl->write_limit = options.write_limit;

  // One deadline for TCP, TLS and the upgrade: a peer that accepts and never answers ends here.
  auto& tcp_layer = beast::get_lowest_layer(impl->ws);
  tcp_layer.expires_after(options.connect_limit);

  tcp::resolver resolver(strand);
  // Temporaries are kept out of co_await expressions: g++ 12 mishandles their lifetime there.
  const auto port = std::to_string(url.port);
  auto [rec, endpoints] = co_await resolver.async_resolve(url.host, port, use_tuple);
  if (rec) co_return fail("IO error: cannot resolve " + url.host + ": " + rec.message());

  auto [cec, endpoint] = co_await beast::get_lowest_layer(impl->ws).async_connect(endpoints, use_tuple);
  if (cec) co_return fail("IO error: " + cec.message());

  SSL* ssl_handle = impl->ws.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
  bool names_set;
  if (url.ip_literal) {
    names_set = X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1;
  } else {
    // Server name indication is for host names only, never for address literals.
    names_set = SSL_set_tlsext_host_name(ssl_handle, url.host.c_str()) == 1;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    names_set = names_set && X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1;
  }
  if (!names_set) co_return fail("TLS error: cannot set the expected host name " + url.host);

  auto [tec] = co_await impl->ws.next_layer().async_handshake(ssl::stream_base::client, use_tuple);
  if (tec) {
    auto text = "TLS error: " + tec.message();
    // Say which check refused the peer (unknown issuer, name mismatch...), not only that one did.
    if (auto verdict = SSL_get_verify_result(ssl_handle); verdict != X509_V_OK)
      text += std::string(": ") + X509_verify_cert_error_string(verdict);
    co_return fail(std::move(text));
  }

  impl->ws.set_option(
      websocket::stream_base::decorator([headers = options.headers](websocket::request_type& req) {
        // A field named by the caller replaces the client's own; the caller's fields keep their order.
        for (const auto& h : headers) req.erase(h.first);
        for (const auto& h : headers) req.insert(h.first, h.second);
      }));
  websocket::response_type response;
  auto [hec] = co_await impl->ws.async_handshake(response, url.host_field, url.target, use_tuple);
  if (hec == websocket::error::upgrade_declined) {
    int status = response.result_int();
    co_return fail(fmt::format("HTTP error: {} {}", status, std::string_view(response.reason())), status);
  }
  if (hec) co_return fail("WebSocket handshake error: " + hec.message());
  tcp_layer.expires_never();
  impl->received();

  auto [tx, rx] = rt::unbounded_channel<WsConnection::Incoming>();
  impl->incoming = std::move(tx);
  // Control frames are reported in stream order between the messages; Beast answers pings itself.
  impl->ws.control_callback([raw = impl.get()](websocket::frame_type kind, beast::string_view payload) {
    raw->received();
    if (kind == websocket::frame_type::ping)
      raw->incoming.send(WsFrame{FrameKind::Ping, std::string(payload), std::nullopt});
    else if (kind == websocket::frame_type::pong)
      raw->incoming.send(WsFrame{FrameKind::Pong, std::string(payload), std::nullopt});
    else if (kind == websocket::frame_type::close) {
      // Reported at once: Beast still answers it and waits for the TCP close before the read ends.
      raw->close_received = true;
      raw->incoming.send(close_frame(raw->ws.reason()));
    }
  });
  asio::co_spawn(strand, read_frames(impl), asio::detached);
  co_return Opened{std::move(impl), std::move(rx), {}};
}

// An operation whose owner was aborted ends like any other cancelled wait, with no result, rather
// than handing back the failure that the cancellation caused.
rt::Task<void> end_if_cancelled() {
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

// Runs `task` on the connection's strand and waits for it, passing the caller's cancellation on.
// Boost 1.81's co_spawn hands a cancellation to another executor through a pointer to a signal that
// goes away with the operation, so an abort that races the operation's end reads freed memory.
// Here the signal is shared with the cancellation in flight, and the cancellation is emitted on
// the strand itself, where co_spawn passes it on at once.
template <class T>
rt::Task<T> on_strand(Strand strand, rt::Task<T> task) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto state = co_await asio::this_coro::cancellation_state;
  auto caller_slot = state.slot();
  struct Detach {
    asio::cancellation_slot slot;
    ~Detach() {
      if (slot.is_connected()) slot.clear();
    }
  } detach{caller_slot};
  if (caller_slot.is_connected())
    caller_slot.assign([signal, strand](asio::cancellation_type type) {
      asio::post(strand, [signal, type] { signal->emit(type); });
    });
  auto token = asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable);
  co_return co_await asio::co_spawn(strand, std::move(task), token);
}

// Writes one text, or a ping when there is none, within the write limit. Past the limit the
// connection is dropped, which ends the write (and every other operation on the stream) at once.
rt::Task<Expected<void, std::string>> write_frame(std::shared_ptr<WsConnection::Impl> impl,
                                                  std::optional<std::string> text) {
  auto guard = co_await impl->write_lock.lock();
  struct Watch {
    bool done = false;
    bool expired = false;
  };
  auto watch = std::make_shared<Watch>();
  asio::steady_timer timer(impl->strand, impl->write_limit);
  // Both the timer and the write complete on the strand; `done` stops an expiry that was already
  // queued when the write finished.
  timer.async_wait([watch, weak = std::weak_ptr<WsConnection::Impl>(impl)](beast::error_code ec) {
    if (ec || watch->done) return;
    watch->expired = true;
    if (auto owner = weak.lock()) owner->drop();
  });
  beast::error_code ec;
  if (text) {
    impl->ws.text(true);
    auto [wec, n] = co_await impl->ws.async_write(asio::buffer(*text), use_tuple);
    ec = wec;
  } else {
    const websocket::ping_data empty;
    auto [pec] = co_await impl->ws.async_ping(empty, use_tuple);
    ec = pec;
  }
  watch->done = true;
  timer.cancel();
  if (watch->expired)
    co_return unexpected(fmt::format("a write did not finish within {} ms", impl->write_limit.count()));
  if (ec) co_return unexpected(ec.message());
  co_return Expected<void, std::string>{};
}

}  // namespace

rt::Task<Expected<std::unique_ptr<WsConnection>, WsConnectError>> WsConnection::connect(std::string url,
                                                                                        WsOptions options) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return unexpected(WsConnectError{"URL error: " + parsed.error(), std::nullopt});
  for (const auto& [name, value] : options.headers) {
    if (!valid_header_name(name) || !valid_header_value(value))
      co_return unexpected(
          WsConnectError{"HTTP error: the header field " + name + " cannot be sent", std::nullopt});
    if (value.size() > kMaxHandshakeFieldBytes)
      co_return unexpected(WsConnectError{
          fmt::format("HTTP error: the header field {} is too long ({} bytes)", name, value.size()),
          std::nullopt});
  }

  // A strand of its own, so the stream is safe whichever executor the caller runs on.
  auto caller = co_await asio::this_coro::executor;
  Strand strand = asio::make_strand(caller);
  auto open = open_connection(strand, std::move(*parsed), std::move(options));
  auto opened = co_await on_strand(strand, std::move(open));
  co_await end_if_cancelled();
  if (!opened.impl) co_return unexpected(std::move(opened.error));

  co_return std::make_unique<WsConnection>(std::move(opened.impl), std::move(opened.incoming));
}

WsConnection::WsConnection(std::shared_ptr<Impl> impl, rt::Receiver<Incoming> incoming)
    : impl_(std::move(impl)), incoming_(std::move(incoming)) {}

WsConnection::~WsConnection() {
  if (impl_) asio::post(impl_->strand, [impl = impl_] { impl->drop(); });
}

rt::Task<Expected<void, std::string>> WsConnection::send_text(std::string text) {
  auto write = write_frame(impl_, std::move(text));
  auto result = co_await on_strand(impl_->strand, std::move(write));
  co_await end_if_cancelled();
  co_return result;
}

rt::Task<Expected<void, std::string>> WsConnection::send_ping() {
  auto write = write_frame(impl_, std::nullopt);
  auto result = co_await on_strand(impl_->strand, std::move(write));
  co_await end_if_cancelled();
  co_return result;
}

std::chrono::steady_clock::time_point WsConnection::last_received() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(impl_->last_received.load()));
}

rt::Task<WsConnection::Incoming> WsConnection::receive() {
  auto item = co_await incoming_.recv();
  if (!item) co_return unexpected(std::string("connection already closed"));
  co_return std::move(*item);
}

}  // namespace tovi::ws
