// One family: the same argument, the same authorized call and the same answer rules; only the
// endpoint, the payload type and the failure text differ.
#include "command/tel_info/tel_info_query.hpp"

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"
#include "command/answer.hpp"

namespace tovi::command::tel_info {

namespace {

using BuildTel = http::HttpRequest (*)(const auth::AuthState&, std::string_view tel, std::string_view token);

template <class T>
rt::Task<auth::YudaoResp<T>> ask(auth::AuthState& auth, std::string tel, std::string_view operation,
                                 BuildTel build, std::string_view failure_text) {
  auto result = co_await auth::call_with_auth_retry<T>(
      auth, std::string(operation),
      [&auth, &tel, build](std::string_view token) { return build(auth, tel, token); });
  co_return data_required(auth::check_business(std::move(result), failure_text, operation));
}

}  // namespace

// A JSON null decodes as an absent payload, so "data present" is every other value, false and {}
// included.
rt::Task<auth::YudaoResp<json::Value>> tel_info_bind_query(auth::AuthState& auth, std::string tel) {
  return ask<json::Value>(auth, std::move(tel), "tel_info_bind_query", &auth::yudao::build_tel_query_request,
                          kMsgBindQueryFailed);
}

rt::Task<auth::YudaoResp<std::string>> tel_info_bill(auth::AuthState& auth, std::string tel) {
  return ask<std::string>(auth, std::move(tel), "tel_info_bill", &auth::yudao::build_tel_bill_request,
                          kMsgBillFailed);
}

rt::Task<auth::YudaoResp<std::string>> tel_info_bill_sms(auth::AuthState& auth, std::string tel) {
  return ask<std::string>(auth, std::move(tel), "tel_info_bill_sms", &auth::yudao::build_tel_bill_sms_request,
                          kMsgBillSmsFailed);
}

rt::Task<auth::YudaoResp<auth::yudao::TelTestResult>> tel_info_test(auth::AuthState& auth, std::string tel) {
  return ask<auth::yudao::TelTestResult>(auth, std::move(tel), "tel_info_test",
                                         &auth::yudao::build_tel_test_request, kMsgTestFailed);
}

}  // namespace tovi::command::tel_info
