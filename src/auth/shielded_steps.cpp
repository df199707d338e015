// A completion wait that installs no cancellation handler: the runtime's abort is recorded by the
// awaiting coroutine and takes effect at its next co_await instead of ending this wait.
#include "auth/shielded_steps.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tovi::auth {

namespace asio = boost::asio;

std::shared_ptr<ShieldedSteps> ShieldedSteps::start(rt::Runtime& runtime,
                                                    std::function<rt::Task<void>()> steps) {
  auto self = std::make_shared<ShieldedSteps>();
  runtime.spawn_fn([self, steps = std::move(steps)]() -> rt::Task<void> {
    try {
      co_await steps();
    } catch (...) {
      // Nothing may keep the waiter from resuming.
    }
    self->finish();
  });
  return self;
}

void ShieldedSteps::finish() {
  std::optional<asio::any_completion_handler<void()>> waiter;
  asio::any_io_executor executor;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    if (!waiter_) return;
    waiter.emplace(std::move(*waiter_));
    waiter_.reset();
    executor = executor_;
  }
  asio::post(executor, [h = std::move(*waiter)]() mutable { std::move(h)(); });
}

void ShieldedSteps::arm(asio::any_io_executor executor, asio::any_completion_handler<void()> handler) {
  std::unique_lock lock(mutex_);
  if (done_) {
    lock.unlock();
    asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
    return;
  }
  executor_ = std::move(executor);
  waiter_.emplace(std::move(handler));
}

namespace {

// Deliberately ignores the handler's cancellation slot.
struct Initiation {
  std::shared_ptr<ShieldedSteps> self;
  template <class Handler>
  void operator()(Handler&& handler) const {
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    self->arm(std::move(executor), asio::any_completion_handler<void()>(std::forward<Handler>(handler)));
  }
};

}  // namespace

// Not a coroutine itself: it hands back the wait's awaitable directly.
rt::Task<void> ShieldedSteps::finished() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(Initiation{shared_from_this()},
                                                                      asio::use_awaitable);
}

}  // namespace tovi::auth
