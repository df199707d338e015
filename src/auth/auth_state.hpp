// The operator's sign-in and the one HTTP client every backend request leaves through: token slots,
// the renewal lock, the application handle (set once by the setup step) and the shared client with
// its default headers, cookie engine and rate limiter.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/rate_limit.hpp"
#include "handle/app_handle.hpp"
#include "http/client.hpp"
#include "runtime/sync.hpp"
#include "util/expected.hpp"

namespace tovi::auth {

inline constexpr std::chrono::milliseconds kLogoutLimit{5'000};

struct ApiConfig {
  // "https://host[:port]", no slash at the end: every backend address is this plus a path.
  std::string api_base;
  // PEM file trusted besides the system's CA store (development builds and tests).
  std::optional<std::string> extra_ca_file;
  // The rate limiter's clock; tests freeze it so that "within one second" holds however slow the
  // machine is.
  TokenBucket::Now rate_limit_clock = [] { return TokenBucket::Clock::now(); };
  // Where the HTTP client's transfers run; none means the process's runtime.
  boost::asio::any_io_executor executor{};
  // Connect, stall and whole-request limits of every backend request; the stall limit also bounds
  // each write of the push connection.
  http::HttpLimits limits{};
  // Sign-out tells the backend within this time, or not at all: the operator is signed out locally
  // whatever the backend does.
  std::chrono::milliseconds logout_limit{kLogoutLimit};
};

class AuthState {
 public:
  // Builds the shared client. The error is the client's own description; the start routine
  // prefixes it with "failed to build global http client" and ends start-up.
  static Expected<std::shared_ptr<AuthState>, std::string> create(ApiConfig config);

  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  const ApiConfig& config() const { return config_; }
  // "https://host[:port]": the Origin of the WebSocket handshake.
  const std::string& origin() const { return config_.api_base; }
  // "wss://host[:port]/infra/ws", without the token query.
  std::string ws_url() const;

  http::HttpClient& client() const { return *client_; }
  RateLimitMiddleware& rate_limiter() { return limiter_; }

  // Copies taken under each slot's own lock; none while signed out.
  std::optional<std::string> get_access_token() const;
  std::optional<std::string> get_refresh_token() const;
  // Access slot first, then refresh slot; a reader in between may see the new access token beside
  // the old refresh token.
  void set_tokens(std::string access_token, std::string refresh_token);
  // Whether a token was held: a sign-in has ended here.
  bool clear_tokens();
  // Clears both slots only while the access token is still `access_token` (a sign-in made since
  // keeps its pair); whether it did.
  bool clear_tokens_if(std::string_view access_token);

  // Held for the whole of one renewal, so renewals run one at a time.
  rt::AsyncMutex& refresh_lock() { return refresh_lock_; }

  // The first handle given stays; later ones are dropped.
  void set_app_handle(std::shared_ptr<AppHandle> handle);
  std::shared_ptr<AppHandle> app_handle() const;

  // The Cookie header value the shared cookie engine holds for `url` (ws/wss accepted), or none.
  std::optional<std::string> cookie_header_for(std::string_view url) const;

  // Ends the push service's reconnect wait (or leaves one wake-up pending for the next wait).
  // Does nothing before the application handle is set.
  void wake_reconnect() const;

 private:
  AuthState(ApiConfig config, std::shared_ptr<http::HttpClient> client);

  ApiConfig config_;
  std::shared_ptr<http::HttpClient> client_;
  RateLimitMiddleware limiter_;
  mutable std::mutex access_mutex_;
  std::optional<std::string> access_token_;
  mutable std::mutex refresh_mutex_;
  std::optional<std::string> refresh_token_;
  rt::AsyncMutex refresh_lock_;
  mutable std::mutex handle_mutex_;
  std::shared_ptr<AppHandle> app_handle_;
};

// The twelve headers every backend request carries, in order.
http::HeaderList default_headers(std::string_view api_base);

}  // namespace tovi::auth
