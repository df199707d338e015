// The unread-notice count, asked by the unread poll: its own authorized flow that always answers
// with one envelope.
#pragma once

#include <cstdint>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "runtime/runtime.hpp"

namespace tovi::auth {

inline constexpr std::string_view kMsgUnreadCountFailed = "获取未读消息数失败";

// Code 0 "ok" with the count (0 when the answer has none), or the failure's code and text.
rt::Task<YudaoResp<std::int64_t>> get_unread_count(AuthState& auth);

}  // namespace tovi::auth
