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

namespace {

using Outcome = Renewal::Outcome;

Renewal outcome(Outcome kind, std::string token = {}, ApiError error = {}) {
  return Renewal{kind, std::move(token), std::move(error)};
}

// One renewal request with the stored refresh token; the caller holds the renewal lock. Only an
// answer of the backend can end the sign-in: a request that never got one fails the call instead.
rt::Task<Renewal> renew_with_stored_refresh_token(AuthState& auth) {
  auto refresh = auth.get_refresh_token();
  if (!refresh) co_return outcome(Outcome::refused);

  constexpr std::string_view operation = "refresh_token";
  auto answer = co_await send_request(auth, yudao::build_refresh_token_request(auth, *refresh), operation,
                                      kRetryPermitWait);
  if (!answer) co_return outcome(Outcome::not_sent, {}, std::move(answer.error()));
  // An answer too large to read is an answer all the same, unreadable like one that does not parse.
  const bool broke_off = answer->body_error && answer->body_error->kind != http::error_kind::oversize;
  auto envelope = read_api_response<yudao::LoginResult>(std::move(*answer), operation);
  if (broke_off)
    co_return outcome(Outcome::not_sent, {}, ApiError{kCodeFailure, std::string(kMsgNetworkFailed)});
  if (!envelope) co_return outcome(Outcome::refused);
  if (envelope->code != kCodeOk) {
    biz_error("", operation, envelope->code, envelope->msg);
    co_return outcome(Outcome::refused);
  }
  if (!envelope->data) co_return outcome(Outcome::refused);

  auto access = envelope->data->access_token;
  auth.set_tokens(access, std::move(envelope->data->refresh_token));
  auth.wake_reconnect();
  co_return outcome(Outcome::renewed, std::move(access));
}

}  // namespace

rt::Task<Renewal> renew_after_rejection(AuthState& auth, std::string rejected) {
  // Held to the end on every path, an abandoned renewal included (the guard goes with the frame).
  auto guard = co_await auth.refresh_lock().lock();
  auto current = auth.get_access_token();
  if (!current) co_return outcome(Outcome::signed_out);
  if (*current != rejected) co_return outcome(Outcome::renewed, std::move(*current));

  auto renewal = co_await renew_with_stored_refresh_token(auth);
  if (renewal.outcome != Outcome::refused) co_return renewal;
  if (auth.clear_tokens_if(rejected)) co_return renewal;
  // An operator who signed in again during the renewal keeps that sign-in.
  current = auth.get_access_token();
  if (current) co_return outcome(Outcome::renewed, std::move(*current));
  co_return outcome(Outcome::signed_out);
}

rt::Task<std::optional<std::string>> refresh_token(AuthState& auth) {
  auto guard = co_await auth.refresh_lock().lock();
  auto renewal = co_await renew_with_stored_refresh_token(auth);
  if (renewal.outcome != Outcome::renewed) co_return std::nullopt;
  co_return std::move(renewal.access_token);
}

namespace detail {

rt::Task<void> end_signed_in_tasks(AuthState& auth) {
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

}  // namespace detail

rt::Task<void> force_logout(AuthState& auth) {
  if (!auth.clear_tokens()) co_return;
  co_await detail::end_signed_in_tasks(auth);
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
