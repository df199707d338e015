// A FIFO of suspended coroutines that a waker resumes one at a time; each wait is cancellable, so
// an aborted task leaves the queue at once. Building block of AsyncMutex and Notify.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/system/error_code.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace tovi::rt::detail {

class WaitQueue {
 public:
  struct Waiter {
    asio::any_io_executor executor;
    asio::cancellation_slot slot;
    // Constructed in place: move-assigning this handler type recurses on Boost 1.81.
    std::optional<asio::any_completion_handler<void(boost::system::error_code)>> handler;
    bool taken = false;  // woken or cancelled; guarded by the owner's mutex
  };
  using WaiterPtr = std::shared_ptr<Waiter>;

  ~WaitQueue() {
    // Nobody can wake these any more: end their waits instead of leaking them.
    for (auto& w : waiters_) complete(w, asio::error::operation_aborted);
  }

  // Runs `ready()` under `mutex`; true completes the wait at once, false queues it.
  template <class Ready, class Token>
  auto async_wait(std::mutex& mutex, Ready ready, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, &mutex, ready = std::move(ready)](auto handler) mutable {
          auto w = std::make_shared<Waiter>();
          w->executor = asio::get_associated_executor(handler, asio::system_executor());
          w->slot = asio::get_associated_cancellation_slot(handler);
          w->handler.emplace(std::move(handler));
          {
            std::lock_guard lock(mutex);
            if (ready()) {
              w->taken = true;
            } else {
              waiters_.push_back(w);
              if (w->slot.is_connected())
                // Runs on the waiter's own executor (the abort is posted there), never
                // concurrently with the completion below, which runs there too.
                w->slot.assign([this, &mutex, w](asio::cancellation_type) {
                  std::unique_lock lock(mutex);
                  if (w->taken) return;
                  w->taken = true;
                  waiters_.remove(w);
                  lock.unlock();
                  complete(w, asio::error::operation_aborted);
                });
              return;
            }
          }
          complete(w, {});
        },
        token);
  }

  // Takes the oldest waiter out of the queue; call with the owner's mutex held and hand the result
  // to complete() after releasing it.
  WaiterPtr pop() {
    if (waiters_.empty()) return nullptr;
    auto w = std::move(waiters_.front());
    waiters_.pop_front();
    w->taken = true;
    return w;
  }

  static void complete(const WaiterPtr& w, boost::system::error_code ec) {
    if (!w) return;
    asio::post(w->executor, [w, ec] {
      if (w->slot.is_connected()) w->slot.clear();
      auto handler = std::move(*w->handler);
      w->handler.reset();
      std::move(handler)(ec);
    });
  }

 private:
  std::list<WaiterPtr> waiters_;
};

}  // namespace tovi::rt::detail
