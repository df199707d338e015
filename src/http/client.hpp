// The shared HTTP client: every backend request leaves through one of these. It owns the cookie
// engine, the connection pool and the default headers, and suspends the calling coroutine until
// the whole answer has arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/types.hpp"
#include "runtime/runtime.hpp"
#include "util/expected.hpp"

namespace tovi::http {

// How long a request may take before it fails as a transport failure. The defaults let a slow
// mobile link through: a small JSON answer that needs longer has met a dead or stalled peer.
struct HttpLimits {
  // Name resolution, TCP and TLS together.
  std::chrono::milliseconds connect{20'000};
  // Connected, and not one byte of the answer for this long (counted again from every byte).
  std::chrono::milliseconds stall{30'000};
  // The whole exchange, redirects included; a trickling answer ends here.
  std::chrono::milliseconds request{120'000};
};

// The largest answer body the client takes, the bound the push connection puts on one message as
// well: more is refused while it arrives, so that a backend sending without end never fills memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

struct HttpClientConfig {
  // Sent first by every request, in this order; a request's own header of the same name
  // (case-insensitive) replaces the default one.
  HeaderList default_headers;
  // PEM file of certificates trusted in addition to the system's store (development and tests).
  std::optional<std::string> extra_ca_file;
  // Where the client's transfers run; none means the process's runtime (rt::global()).
  boost::asio::any_io_executor executor{};
  HttpLimits limits{};
  std::size_t max_answer_bytes = kMaxAnswerBytes;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // Fails with a description when libcurl cannot be set up or the extra CA file is unusable.
  static Expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The fault that would make send() fail before anything leaves: the request's own fault, a method
  // or header that HTTP forbids, an address that is not http(s). Lets a caller refuse such a request
  // before spending anything on it (a rate-limit permit, say).
  std::optional<HttpError> check(const HttpRequest& request) const;

  // Sends the request and waits, within the limits, for the whole answer, whatever its status.
  // Follows redirects only to the same origin over https. Fails with an HttpError when no answer
  // arrived (the check above, name resolution, connection, TLS, a refused redirect, a limit, the
  // transfer). An abort of the awaiting task removes the transfer and ends the
  // wait with asio::error::operation_aborted, as every other wait of the runtime does. An answer
  // whose body passes max_answer_bytes comes without it, with a body_error of kind oversize.
  rt::Task<Expected<HttpResponse, HttpError>> send(HttpRequest request);

  // The Cookie header value the cookie engine would send to `url` now ("" when none). Accepts
  // ws:// and wss:// addresses (as http:// and https://) for handshakes made outside this client.
  std::string cookie_header_for(std::string_view url) const;

  const HeaderList& default_headers() const;

  // Ends every transfer: those still running fail as shut down and later sends fail at once. A
  // runtime may also go first: the client then lets go of its sockets and of the awaiting tasks.
  void shutdown();

 private:
  class Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovi::http
