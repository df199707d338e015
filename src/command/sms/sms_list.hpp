// One page of received text messages, searched and paged as the page's query says.
#pragma once

#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command::sms {

inline constexpr std::string_view kMsgSmsListFailed = "短信列表查询失败";

rt::Task<auth::YudaoResp<auth::yudao::SmsPage>> sms_list(auth::AuthState& auth, auth::yudao::SmsQuery query);

}  // namespace tovi::command::sms
