// Both answer "ok" whatever the sign-in: the switch lives in the push service's state, not the backend.
#include "command/sms/notice.hpp"

namespace tovi::command::sms {

rt::Task<auth::YudaoResp<bool>> sms_get_notice(ws::WsState& ws) {
  co_return auth::YudaoResp<bool>::ok(co_await ws::get_notice(ws));
}

rt::Task<auth::YudaoResp<json::Unit>> sms_set_notice(ws::WsState& ws, bool enabled) {
  co_await ws::set_notice(ws, enabled);
  co_return auth::YudaoResp<json::Unit>::ok(json::Unit{});
}

}  // namespace tovi::command::sms
