// The four questions about one card's number: device binding, quick balance, balance by text message
// and the number test.
#pragma once

#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "json/frame.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command::tel_info {

inline constexpr std::string_view kMsgBindQueryFailed = "绑定查询失败";
inline constexpr std::string_view kMsgBillFailed = "话费查询失败";
inline constexpr std::string_view kMsgBillSmsFailed = "发送余额查询短信失败";
inline constexpr std::string_view kMsgTestFailed = "号码检测失败";

rt::Task<auth::YudaoResp<json::Value>> tel_info_bind_query(auth::AuthState& auth, std::string tel);
rt::Task<auth::YudaoResp<std::string>> tel_info_bill(auth::AuthState& auth, std::string tel);
rt::Task<auth::YudaoResp<std::string>> tel_info_bill_sms(auth::AuthState& auth, std::string tel);
rt::Task<auth::YudaoResp<auth::yudao::TelTestResult>> tel_info_test(auth::AuthState& auth, std::string tel);

}  // namespace tovi::command::tel_info
