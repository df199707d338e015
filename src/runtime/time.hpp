// Sleeps and intervals on the runtime's steady clock; both are cancelled by an abort.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include "runtime/runtime.hpp"

namespace tovi::rt {

using Clock = std::chrono::steady_clock;

Task<void> sleep(Clock::duration d);

// Ticks at start, start + period, start + 2 * period... The first tick is immediate; ticks missed
// while the owner was busy are delivered back to back until the schedule is caught up.
class Interval {
 public:
  Interval(asio::any_io_executor ex, Clock::duration period);
  // Completes at the next scheduled tick and returns its scheduled time.
  Task<Clock::time_point> tick();

 private:
  asio::steady_timer timer_;
  Clock::duration period_;
  Clock::time_point next_;
};

// Makes an Interval on the calling coroutine's executor.
Task<Interval> make_interval(Clock::duration period);

}  // namespace tovi::rt
