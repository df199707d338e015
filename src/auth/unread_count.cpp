// The unread count through the shared authorized flow: its renewal rules are exactly those of
// every other authorized call, followed by the business check; a missing count reads as 0.
#include "auth/unread_count.hpp"

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"

namespace tovi::auth {

rt::Task<YudaoResp<std::int64_t>> get_unread_count(AuthState& auth) {
  constexpr std::string_view operation = "unread_count";
  auto result = co_await call_with_auth_retry<std::int64_t>(
      auth, std::string(operation),
      [&auth](std::string_view token) { return yudao::build_unread_count_request(auth, token); });
  auto checked = check_business(std::move(result), kMsgUnreadCountFailed, operation);
  if (!checked) co_return YudaoResp<std::int64_t>::err(checked.error().code, checked.error().msg);
  co_return YudaoResp<std::int64_t>::ok(checked->value_or(0));
}

}  // namespace tovi::auth
