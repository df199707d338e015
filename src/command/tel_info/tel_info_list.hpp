// The phone-card view's list (one page of cards with the total) and the deletion of one card.
#pragma once

#include <cstdint>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command::tel_info {

inline constexpr std::string_view kMsgListFailed = "卡片列表查询失败";
inline constexpr std::string_view kMsgDeleteFailed = "删除失败";

rt::Task<auth::YudaoResp<auth::yudao::TelInfoPage>> tel_info_list(auth::AuthState& auth,
                                                                  auth::yudao::TelInfoQuery query);

rt::Task<auth::YudaoResp<json::Unit>> tel_info_delete(auth::AuthState& auth, std::int64_t id);

}  // namespace tovi::command::tel_info
