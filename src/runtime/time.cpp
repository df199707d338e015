#include "runtime/time.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tovi::rt {

Task<void> sleep(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

Interval::Interval(asio::any_io_executor ex, Clock::duration period)
    : timer_(std::move(ex)), period_(period), next_(Clock::now()) {}

Task<Clock::time_point> Interval::tick() {
  timer_.expires_at(next_);
  co_await timer_.async_wait(asio::use_awaitable);
  auto scheduled = next_;
  next_ += period_;
  co_return scheduled;
}

Task<Interval> make_interval(Clock::duration period) {
  co_return Interval(co_await asio::this_coro::executor, period);
}

}  // namespace tovi::rt
