// The SMS list's push-notice switch: read it, or move it and tell a running push service at once.
#pragma once

#include "auth/errors.hpp"
#include "runtime/runtime.hpp"
#include "ws/ws_state.hpp"

namespace tovi::command::sms {

rt::Task<auth::YudaoResp<bool>> sms_get_notice(ws::WsState& ws);
rt::Task<auth::YudaoResp<json::Unit>> sms_set_notice(ws::WsState& ws, bool enabled);

}  // namespace tovi::command::sms
