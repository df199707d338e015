// The card's fields go out exactly as received: no trimming, no checks, negative numbers included.
#include "command/tel_info/tel_info_save.hpp"

#include <optional>

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"

namespace tovi::command::tel_info {

namespace {

// Turns a checked call into the page's answer: a failure passes on its code and message, and a
// success carries the backend's boolean. Example: data true gives ok(true); data null or missing
// gives ok(false), not an error.
auth::YudaoResp<bool> saved(auth::CallResult<bool> result, std::string_view failure_text,
                            std::string_view operation) {
  auto checked = auth::check_business(std::move(result), failure_text, operation);
  if (!checked) return auth::YudaoResp<bool>::err(checked.error().code, checked.error().msg);
  return auth::YudaoResp<bool>::ok(checked->value_or(false));
}

}  // namespace

rt::Task<auth::YudaoResp<bool>> tel_info_create(auth::AuthState& auth, std::string tel, std::string iccid,
                                                std::string remark, std::int64_t balance) {
  constexpr std::string_view operation = "tel_info_create";
  // [&] captures tel, iccid, remark and balance from the coroutine frame, so each build, including
  // a repeat after token renewal, sends the same values.
  auto result =
      co_await auth::call_with_auth_retry<bool>(auth, std::string(operation), [&](std::string_view token) {
        return auth::yudao::build_tel_info_create_request(auth, tel, iccid, remark, balance, token);
      });
  co_return saved(std::move(result), kMsgCreateFailed, operation);
}

rt::Task<auth::YudaoResp<bool>> tel_info_update(auth::AuthState& auth, std::int64_t id, std::string tel,
                                                std::string iccid, std::string remark, std::int64_t balance) {
  constexpr std::string_view operation = "tel_info_update";
  // Same shape as create, plus the id; only the builder and the failure text differ.
  auto result =
      co_await auth::call_with_auth_retry<bool>(auth, std::string(operation), [&](std::string_view token) {
        return auth::yudao::build_tel_info_update_request(auth, id, tel, iccid, remark, balance, token);
      });
  co_return saved(std::move(result), kMsgUpdateFailed, operation);
}

}  // namespace tovi::command::tel_info
