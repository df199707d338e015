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
  // The switch and its text change in one step: with the flag's lock held until the text is queued,
  // the last text the server gets always matches the flag that get_notice answers. (No other
  // operation takes the sender's lock and then the flag's, so the order cannot deadlock.)
  auto notice = co_await ws.notice->lock();
  *notice = enabled;
  auto sender = co_await ws.sender.lock();
  if (*sender) (*sender)->send(std::string(enabled ? kNoticeOpenText : kNoticeCloseText));
}

rt::Task<bool> get_notice(WsState& ws) {
  auto notice = co_await ws.notice->lock();
  co_return *notice;
}

}  // namespace tovi::ws
