#include "runtime/sync.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace tovi::rt {

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await queue_.async_wait(
      mutex_, [this] { return !std::exchange(locked_, true); }, asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  detail::WaitQueue::WaiterPtr next;
  {
    std::lock_guard lock(mutex_);
    // Ownership passes straight to the oldest waiter; the mutex stays locked for it.
    next = queue_.pop();
    if (!next) locked_ = false;
  }
  detail::WaitQueue::complete(next, {});
}

void Notify::notify_one() {
  detail::WaitQueue::WaiterPtr next;
  {
    std::lock_guard lock(mutex_);
    next = queue_.pop();
    if (!next) permit_ = true;
  }
  detail::WaitQueue::complete(next, {});
}

Task<void> Notify::notified() {
  co_await queue_.async_wait(
      mutex_, [this] { return std::exchange(permit_, false); }, asio::use_awaitable);
}

}  // namespace tovi::rt
