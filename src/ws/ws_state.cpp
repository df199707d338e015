#include "ws/ws_state.hpp"


namespace tovi::ws {

rt::Task<void> stop_ws(WsState& ws) {
  // Abort first, then close the channel, so a running task never sees its channel closed.
  {
    auto task = co_await ws.task.lock();
    if (*task) (*task)->abort();
    task->reset();
  }
  {
    auto sender = co_await ws.sender.lock();
    sender->reset();
  }
  auto notice = co_await ws.notice->lock();
  *notice = false;
}

rt::Task<void> set_notice(WsState& ws, bool enabled) {
  {
    auto notice = co_await ws.notice->lock();
    *notice = enabled;
  }
  auto sender = co_await ws.sender.lock();
  if (*sender) (*sender)->send(std::string(enabled ? kNoticeOpenText : kNoticeCloseText));
}

rt::Task<bool> get_notice(WsState& ws) {
  auto notice = co_await ws.notice->lock();
  co_return *notice;
}

}  // namespace tovi::ws
