#include "unread/unread_state.hpp"

namespace tovi::unread {

rt::Task<void> stop_unread_poll(UnreadPollState& state) {
  auto task = co_await state.task.lock();
  if (*task) (*task)->abort();
  task->reset();
}

}  // namespace tovi::unread
