// The operator's sign-in commands: sign in (store the tokens, start the push service and the unread
// poll), sign out (tell the backend, forget the tokens, stop both), and whether a token is held.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "unread/unread_state.hpp"
#include "ws/ws_state.hpp"

namespace tovi::command::sms {

inline constexpr std::string_view kMsgLoginFailed = "登录失败，请检查账号密码";
inline constexpr std::string_view kMsgLogoutFailed = "登出失败";

// Sign-ins and sign-outs change the tokens and restart or stop the two background tasks as one
// step, one at a time: after any overlap exactly one push task and one poll run, and they use the
// tokens of whichever sign-in stored last.
rt::Task<auth::YudaoResp<auth::yudao::LoginResult>> sms_login(auth::AuthState& auth, ws::WsState& ws,
                                                              unread::UnreadPollState& unread,
                                                              std::shared_ptr<AppHandle> app,
                                                              std::string username, std::string password);

rt::Task<auth::YudaoResp<json::Unit>> sms_logout(auth::AuthState& auth, ws::WsState& ws,
                                                 unread::UnreadPollState& unread);

auth::YudaoResp<bool> sms_session(const auth::AuthState& auth);

}  // namespace tovi::command::sms
