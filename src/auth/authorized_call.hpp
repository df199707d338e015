// The authorized call: send with the current access token, renew the token pair once when the
// answer says it is no longer accepted and repeat the request once, sign the operator out when the
// renewal fails. Also the renewal itself, the forced sign-out and the permission probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/envelopes.hpp"
#include "auth/errors.hpp"
#include "auth/send.hpp"
#include "http/types.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "util/expected.hpp"

namespace tovi::auth {

// Gives the complete request of one endpoint for an access token; called a second time with the
// renewed token it must give the same request apart from "Authorization".
using RequestBuilder = std::function<http::HttpRequest(std::string_view access_token)>;

template <class T>
using CallResult = Expected<YudaoResp<T>, ApiError>;

// The renewal and the repeat of a call that met an expired token wait this long at most for a
// permit: calls sent together have taken this second's permits, and the operator did nothing too
// often. Long enough to span the next refill.
inline constexpr std::chrono::milliseconds kRetryPermitWait{1500};

// What a renewal set off by a rejected answer came to.
struct Renewal {
  enum class Outcome {
    renewed,     // repeat with `access_token`: renewed now, or by another call since the rejection
    not_sent,    // the renewal never reached the backend (rate limiter, transport): fail with `error`
    refused,     // the backend refused it or gave no tokens: the sign-in ended here, tell the page
    signed_out,  // the sign-in had ended already: answer 401, the page has been told
  };
  Outcome outcome = Outcome::signed_out;
  std::string access_token;
  ApiError error;
};

// Renews the token pair after a request made with `rejected` was refused, one renewal at a time.
// A call that finds the access token changed meanwhile takes the new one without renewing again,
// so that calls meeting the same expiry renew once. A refusal clears the pair before the next call
// may look.
rt::Task<Renewal> renew_after_rejection(AuthState& auth, std::string rejected);

// Renews the token pair with the stored refresh token, whatever the access token; the new access
// token, or none.
rt::Task<std::optional<std::string>> refresh_token(AuthState& auth);

// Forgets both tokens; once the application handle is set, also stops the push service and the
// unread poll and tells the page with "force-logout". A sign-in that has ended already (no token
// held) is not ended twice: the page hears of each sign-in's end once. Completes every step even
// when it stops the very task it runs in.
rt::Task<void> force_logout(AuthState& auth);

// Sends the permission request through the authorized call for its effects (renewal or forced
// sign-out) and logs the outcome.
rt::Task<void> probe_permission_info(AuthState& auth);

namespace detail {
inline bool is_client_error(long v) { return v >= 400 && v <= 499; }
void log_renewal(std::string_view operation, long status);
// What force_logout does after the tokens are gone.
rt::Task<void> end_signed_in_tasks(AuthState& auth);
}  // namespace detail

template <class T>
rt::Task<CallResult<T>> call_with_auth_retry(AuthState& auth, std::string operation, RequestBuilder build) {
  auto token = auth.get_access_token();
  if (!token) co_return unexpected(ApiError{kCodeNotLoggedIn, std::string(kMsgNotLoggedIn)});

  auto first = co_await send_request(auth, build(*token), operation);
  if (!first) co_return unexpected(std::move(first.error()));
  const long status = first->status;
  auto decoded = read_api_response<T>(std::move(*first), operation);

  const bool renew = detail::is_client_error(status) || (decoded && detail::is_client_error(decoded->code));
  if (!renew) {
    if (!decoded) co_return unexpected(ApiError{kCodeFailure, std::string(kMsgBadResponse)});
    co_return std::move(*decoded);
  }

  detail::log_renewal(operation, status);
  decoded.reset();
  auto renewal = co_await renew_after_rejection(auth, std::move(*token));
  switch (renewal.outcome) {
    case Renewal::Outcome::renewed:
      break;
    case Renewal::Outcome::not_sent:
      co_return unexpected(std::move(renewal.error));
    case Renewal::Outcome::refused:
      co_await detail::end_signed_in_tasks(auth);
      [[fallthrough]];
    case Renewal::Outcome::signed_out:
      co_return unexpected(ApiError{kCodeNotLoggedIn, std::string(kMsgNotLoggedIn)});
  }

  // The second answer is taken as it is: never a second renewal or a third request.
  auto second = co_await send_request(auth, build(renewal.access_token), operation, kRetryPermitWait);
  if (!second) co_return unexpected(std::move(second.error()));
  auto again = read_api_response<T>(std::move(*second), operation);
  if (!again) co_return unexpected(ApiError{kCodeFailure, std::string(kMsgBadResponse)});
  co_return std::move(*again);
}

// The business check after an authorized call: the call's failure unchanged, a code other than 0
// as -1 with `failure_text` (the backend's message only logged), else the payload, which may be
// absent.
template <class T>
Expected<std::optional<T>, ApiError> check_business(CallResult<T> result, std::string_view failure_text,
                                                    std::string_view operation) {
  if (!result) return unexpected(std::move(result.error()));
  if (result->code != kCodeOk)
    return unexpected(biz_error(failure_text, operation, result->code, result->msg));
  return std::move(result->data);
}

}  // namespace tovi::auth
