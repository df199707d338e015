// The query goes to the backend exactly as read; a renewal repeats it with the same values.
#include "command/sms/sms_list.hpp"

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"
#include "command/answer.hpp"

namespace tovi::command::sms {

rt::Task<auth::YudaoResp<auth::yudao::SmsPage>> sms_list(auth::AuthState& auth, auth::yudao::SmsQuery query) {
  constexpr std::string_view operation = "sms_list";
  auto result = co_await auth::call_with_auth_retry<auth::yudao::SmsPage>(
      auth, std::string(operation), [&auth, &query](std::string_view token) {
        return auth::yudao::build_sms_page_request(auth, query.page_size, query.page_no, query.tel,
                                                   query.send_tel, query.type, query.content, query.owner_id,
                                                   token);
      });
  co_return data_required(auth::check_business(std::move(result), kMsgSmsListFailed, operation));
}

}  // namespace tovi::command::sms
