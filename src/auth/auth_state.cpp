// AuthState: building the shared client, the token slots and the set-once application handle.
#include "auth/auth_state.hpp"

#include <utility>

#include "auth/browser_identity.hpp"
#include "ws/ws_state.hpp"

namespace tovi::auth {

// The referer is api_base plus "/sms/info", and the list keeps this order when it is sent.
http::HeaderList default_headers(std::string_view api_base) {
  return {{"accept", "*/*"},
          {"accept-language", "zh-CN,zh;q=0.9"},
          {"cache-control", "no-cache"},
          {"pragma", "no-cache"},
          {"referer", std::string(api_base) + "/sms/info"},
          {"user-agent", std::string(kBrowserUserAgent)},
          {"sec-ch-ua", R"("Google Chrome";v="149", "Chromium";v="149", "Not)A;Brand";v="24")"},
          {"sec-ch-ua-mobile", "?0"},
          {"sec-ch-ua-platform", R"("Windows")"},
          {"sec-fetch-dest", "empty"},
          {"sec-fetch-mode", "cors"},
          {"sec-fetch-site", "same-origin"}};
}

Expected<std::shared_ptr<AuthState>, std::string> AuthState::create(ApiConfig config) {
  http::HttpClientConfig client_config;
  // The client is configured from `config` before `config` is moved into the state below.
  client_config.default_headers = default_headers(config.api_base);
  client_config.extra_ca_file = config.extra_ca_file;
  client_config.executor = config.executor;
  client_config.limits = config.limits;
  auto client = http::HttpClient::create(std::move(client_config));
  if (!client) return unexpected(std::move(client.error()));
  // The constructor is private, so the pointer is built with new rather than make_shared.
  return std::shared_ptr<AuthState>(new AuthState(std::move(config), std::move(*client)));
}

AuthState::AuthState(ApiConfig config, std::shared_ptr<http::HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)), limiter_(config_.rate_limit_clock) {}

std::string AuthState::ws_url() const {
  std::string_view base = config_.api_base;
  constexpr std::string_view https = "https://";
  if (base.substr(0, https.size()) == https) base.remove_prefix(https.size());
  return "wss://" + std::string(base) + "/infra/ws";
}

std::optional<std::string> AuthState::get_access_token() const {
  std::lock_guard lock(access_mutex_);
  return access_token_;
}

std::optional<std::string> AuthState::get_refresh_token() const {
  std::lock_guard lock(refresh_mutex_);
  return refresh_token_;
}

void AuthState::set_tokens(std::string access_token, std::string refresh_token) {
  {
    std::lock_guard lock(access_mutex_);
    access_token_ = std::move(access_token);
  }
  std::lock_guard lock(refresh_mutex_);
  refresh_token_ = std::move(refresh_token);
}

bool AuthState::clear_tokens() {
  bool held = false;
  {
    std::lock_guard lock(access_mutex_);
    held = std::exchange(access_token_, std::nullopt).has_value();
  }
  std::lock_guard lock(refresh_mutex_);
  // The exchange stands first in the || so the refresh slot is cleared even when the access slot
  // already held a token.
  held = std::exchange(refresh_token_, std::nullopt).has_value() || held;
  return held;
}

bool AuthState::clear_tokens_if(std::string_view access_token) {
  // The access slot stays locked until the pair is gone, so a sign-in storing its pair meanwhile
  // comes wholly after (and is kept) or finds the slot changed.
  std::lock_guard access(access_mutex_);
  // An empty slot never equals the given token, so a signed-out state is left alone and false is
  // returned.
  if (access_token_ != access_token) return false;
  access_token_.reset();
  // Both locks are held together only here, access first, the same order in which set_tokens and
  // clear_tokens take them one after the other.
  std::lock_guard refresh(refresh_mutex_);
  refresh_token_.reset();
  return true;
}

void AuthState::set_app_handle(std::shared_ptr<AppHandle> handle) {
  std::lock_guard lock(handle_mutex_);
  // The check and the store happen under one lock, so of two concurrent setters only one can store
  // its handle.
  if (!app_handle_) app_handle_ = std::move(handle);
}

std::shared_ptr<AppHandle> AuthState::app_handle() const {
  std::lock_guard lock(handle_mutex_);
  return app_handle_;
}

std::optional<std::string> AuthState::cookie_header_for(std::string_view url) const {
  auto value = client_->cookie_header_for(url);
  // The engine's empty string means it holds no cookie for this address.
  if (value.empty()) return std::nullopt;
  return value;
}

void AuthState::wake_reconnect() const {
  // The handle is copied under its lock, and the wake-up then runs without holding that lock.
  auto app = app_handle();
  if (!app) return;
  // When no push state is registered, nothing is woken.
  if (auto ws = app->state<ws::WsState>()) ws->wake->notify_one();
}

}  // namespace tovi::auth
