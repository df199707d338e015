// Saving a phone card from the card dialog: create a new card or update an existing one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command::tel_info {

inline constexpr std::string_view kMsgCreateFailed = "新增失败";
inline constexpr std::string_view kMsgUpdateFailed = "更新失败";

// Code 0 with true when the backend's data is true; false when it is false, null or absent.
rt::Task<auth::YudaoResp<bool>> tel_info_create(auth::AuthState& auth, std::string tel, std::string iccid,
                                                std::string remark, std::int64_t balance);
rt::Task<auth::YudaoResp<bool>> tel_info_update(auth::AuthState& auth, std::int64_t id, std::string tel,
                                                std::string iccid, std::string remark, std::int64_t balance);

}  // namespace tovi::command::tel_info
