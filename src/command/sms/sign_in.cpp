// Sign-in and sign-out talk to the backend directly, not through the authorized call: sign-in has no
// token to send, and neither may renew a token or repeat itself.
#include "command/sms/sign_in.hpp"

#include <optional>

#include "auth/send.hpp"
#include "auth/yudao/endpoints.hpp"
#include "logging/log.hpp"
#include "runtime/sync.hpp"

namespace tovi::command::sms {

namespace {

using auth::ApiError;
using auth::YudaoResp;
using auth::yudao::LoginResult;

// One for the process, like the two task slots it guards.
rt::AsyncMutex& session_change_lock() {
  static rt::AsyncMutex lock;
  return lock;
}

// The sign-in answer, or the failure the page receives.
rt::Task<Expected<LoginResult, ApiError>> request_login(auth::AuthState& auth, const std::string& username,
                                                        const std::string& password) {
  constexpr std::string_view operation = "login";
  auto response = co_await auth::send_request(
      auth, auth::yudao::build_login_request(auth, auth::yudao::LoginBody{username, password}), operation);
  if (!response) co_return unexpected(std::move(response.error()));
  // The status is not looked at: a refused sign-in comes as an envelope whatever the status.
  auto envelope = auth::read_api_response<LoginResult>(std::move(*response), operation);
  if (!envelope) co_return unexpected(ApiError{auth::kCodeFailure, std::string(auth::kMsgBadResponse)});
  if (envelope->code != auth::kCodeOk)
    co_return unexpected(auth::biz_error(kMsgLoginFailed, operation, envelope->code, envelope->msg));
  if (!envelope->data) co_return unexpected(ApiError{auth::kCodeFailure, std::string(auth::kMsgLoginNoData)});
  co_return std::move(*envelope->data);
}

// Tells the backend the operator leaves; the failure text, if it did not work.
rt::Task<std::optional<std::string>> request_logout(auth::AuthState& auth, const std::string& token) {
  constexpr std::string_view operation = "logout";
  auto request = auth::yudao::build_logout_request(auth, token);
  // Sign-out ends locally in any case; a backend that does not answer in time is not waited for.
  request.time_limit = auth.config().logout_limit;
  auto response = co_await auth::send_request(auth, std::move(request), operation);
  if (!response) co_return std::move(response.error().msg);
  // Whatever "data" the answer carries is dropped.
  auto envelope = auth::read_api_response<json::Unit>(std::move(*response), operation);
  if (!envelope) co_return std::string(auth::kMsgBadResponse);
  if (envelope->code != auth::kCodeOk)
    co_return std::move(auth::biz_error(kMsgLogoutFailed, operation, envelope->code, envelope->msg).msg);
  co_return std::nullopt;
}

}  // namespace

rt::Task<YudaoResp<LoginResult>> sms_login(auth::AuthState& auth, ws::WsState& ws,
                                           unread::UnreadPollState& unread, std::shared_ptr<AppHandle> app,
                                           std::string username, std::string password) {
  auto result = co_await request_login(auth, username, password);
  if (!result) co_return YudaoResp<LoginResult>::err(result.error().code, result.error().msg);

  {
    // Storing and restarting under one lock: a second sign-in cannot slip its tokens or its tasks in
    // between, so the tasks left running are the ones started after the last store.
    auto guard = co_await session_change_lock().lock();
    auth.set_tokens(result->access_token, result->refresh_token);
    co_await ws::start_ws(app, ws);
    co_await unread::start_unread_poll(app, unread);
  }
  co_return YudaoResp<LoginResult>::ok(std::move(*result));
}

rt::Task<YudaoResp<json::Unit>> sms_logout(auth::AuthState& auth, ws::WsState& ws,
                                           unread::UnreadPollState& unread) {
  if (auto token = auth.get_access_token()) {
    if (auto failure = co_await request_logout(auth, *token))
      logging::warn("tovi_lib::command::sms", "[auth] logout backend call failed: {}", *failure);
  }
  {
    auto guard = co_await session_change_lock().lock();
    auth.clear_tokens();
    co_await ws::stop_ws(ws);
    co_await unread::stop_unread_poll(unread);
  }
  co_return YudaoResp<json::Unit>::ok(json::Unit{});
}

YudaoResp<bool> sms_session(const auth::AuthState& auth) {
  return YudaoResp<bool>::ok(auth.get_access_token().has_value());
}

}  // namespace tovi::command::sms
