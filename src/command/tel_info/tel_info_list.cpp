// Each is one authorized call; the backend's data reaches the page uninterpreted.
#include "command/tel_info/tel_info_list.hpp"

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"
#include "command/answer.hpp"

namespace tovi::command::tel_info {

rt::Task<auth::YudaoResp<auth::yudao::TelInfoPage>> tel_info_list(auth::AuthState& auth,
                                                                  auth::yudao::TelInfoQuery query) {
  constexpr std::string_view operation = "tel_info_list";
  // The builder captures the query by reference: it is a by-value parameter, so it lives in the
  // coroutine frame across the suspension, and a repeat with a renewed token reads the same
  // fields.
  auto result = co_await auth::call_with_auth_retry<auth::yudao::TelInfoPage>(
      auth, std::string(operation), [&auth, &query](std::string_view token) {
        return auth::yudao::build_tel_info_page_request(auth, query.page_size, query.page_no, query.tel,
                                                        query.iccid, query.owner_id, token);
      });
  co_return data_required(auth::check_business(std::move(result), kMsgListFailed, operation));
}

// The id is captured by value, so a repeated call sends the same id again.
rt::Task<auth::YudaoResp<json::Unit>> tel_info_delete(auth::AuthState& auth, std::int64_t id) {
  constexpr std::string_view operation = "tel_info_delete";
  // Whatever "data" a success carries (the backend answers true) is dropped.
  auto result = co_await auth::call_with_auth_retry<json::Unit>(
      auth, std::string(operation), [&auth, id](std::string_view token) {
        return auth::yudao::build_tel_info_delete_request(auth, id, token);
      });
  // A failure keeps the code and message that check_business produced; any success answers code 0
  // with an empty unit.
  auto checked = auth::check_business(std::move(result), kMsgDeleteFailed, operation);
  if (!checked) co_return auth::YudaoResp<json::Unit>::err(checked.error().code, checked.error().msg);
  co_return auth::YudaoResp<json::Unit>::ok(json::Unit{});
}

}  // namespace tovi::command::tel_info
