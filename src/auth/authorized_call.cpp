// Token renewal, forced sign-out and the permission probe; the authorized call itself is the
// template in the header.
#include "auth/authorized_call.hpp"

#include "auth/shielded_steps.hpp"
#include "auth/yudao/endpoints.hpp"
#include "unread/unread_state.hpp"
#include "ws/ws_state.hpp"

namespace tovi::auth {

namespace detail {

void log_renewal(std::string_view operation, long status) {
  logging::info("tovi_lib::auth::yudao", "[auth] {} unauthorized (http={}), refreshing token", operation,
                status);
}

}  // namespace detail

rt::Task<std::optional<std::string>> refresh_token(AuthState& auth) {
  // Held to the end on every path, an abandoned renewal included (the guard goes with the frame).
  auto guard = co_await auth.refresh_lock().lock();
  auto refresh = auth.get_refresh_token();
  if (!refresh) co_return std::nullopt;

  constexpr std::string_view operation = "refresh_token";
  auto answer = co_await send_request(auth, yudao::build_refresh_token_request(auth, *refresh), operation);
  if (!answer) co_return std::nullopt;
  auto envelope = read_api_response<yudao::LoginResult>(std::move(*answer), operation);
  if (!envelope) co_return std::nullopt;
  if (envelope->code != kCodeOk) {
    biz_error("", operation, envelope->code, envelope->msg);
    co_return std::nullopt;
  }
  if (!envelope->data) co_return std::nullopt;

  auto access = envelope->data->access_token;
  auth.set_tokens(access, std::move(envelope->data->refresh_token));
  auth.wake_reconnect();
  co_return access;
}

rt::Task<void> force_logout(AuthState& auth) {
  auth.clear_tokens();
  auto app = auth.app_handle();
  if (!app) co_return;
  // Stopping the push service or the poll may abort the task we run in; the remaining steps run
  // apart so that they always finish, and the event always follows the stops.
  auto steps = ShieldedSteps::start(app->runtime(), [app]() -> rt::Task<void> {
    if (auto ws = app->state<ws::WsState>()) co_await ws::stop_ws(*ws);
    if (auto poll = app->state<unread::UnreadPollState>()) co_await unread::stop_unread_poll(*poll);
    if (auto emitted = app->emit("force-logout", nullptr); !emitted)
      logging::warn("tovi_lib::auth", "[auth] emit force-logout failed: {}", emitted.error());
  });
  co_await steps->finished();
}

rt::Task<void> probe_permission_info(AuthState& auth) {
  constexpr std::string_view target = "tovi_lib::auth::yudao";
  auto result = co_await call_with_auth_retry<json::Value>(
      auth, "permission_info",
      [&auth](std::string_view token) { return yudao::build_permission_info_request(auth, token); });
  if (result)
    logging::debug(target, "[auth] permission_info probe ok");
  else
    logging::warn(target, "[auth] permission_info probe failed: {}", result.error().msg);
}

}  // namespace tovi::auth
