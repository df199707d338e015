// Token bucket refilled on a fixed schedule from its creation.
#include "auth/rate_limit.hpp"

#include <algorithm>

namespace tovi::auth {

// start_ reads the clock through now_, which is declared before it and so is already set when this
// initializer runs; the bucket starts with all capacity_ permits.
TokenBucket::TokenBucket(std::uint32_t capacity, std::uint32_t refill, Clock::duration interval, Now now)
    : now_(std::move(now)),
      capacity_(capacity),
      refill_(refill),
      interval_(interval),
      start_(now_()),
      permits_(capacity) {}

bool TokenBucket::try_acquire() {
  std::lock_guard lock(mutex_);
  const auto elapsed = now_() - start_;
  // Whole intervals since creation, rounded down: with a 1 s interval, 2.7 s elapsed gives 2. A
  // clock reading earlier than start_ counts as 0, so it never takes refills back.
  const std::int64_t intervals = elapsed.count() < 0 ? 0 : elapsed / interval_;
  if (intervals > intervals_seen_) {
    // Computed in 64 bits so that many missed intervals times refill cannot wrap before the clamp.
    // From 1 permit after 2 unseen intervals with refill 5: 1 + 10 = 11, clamped to 5.
    const std::int64_t added = (intervals - intervals_seen_) * static_cast<std::int64_t>(refill_);
    permits_ = static_cast<std::uint32_t>(std::min<std::int64_t>(capacity_, permits_ + added));
    intervals_seen_ = intervals;
  }
  if (permits_ == 0) return false;
  --permits_;
  return true;
}

TokenBucket::Clock::duration TokenBucket::until_refill() {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  const auto elapsed = now - start_;
  const std::int64_t intervals = elapsed.count() < 0 ? 0 : elapsed / interval_;
  // Time to the end of the current whole interval: created at 0 s and read at 2.3 s, this is 3 s -
  // 2.3 s = 0.7 s.
  return start_ + (intervals + 1) * interval_ - now;
}

RateLimitMiddleware::RateLimitMiddleware(TokenBucket::Now now)
    : bucket_(capacity, refill, interval, std::move(now)) {}

std::optional<RateLimitedError> RateLimitMiddleware::check() {
  if (bucket_.try_acquire()) return std::nullopt;
  return RateLimitedError{};
}

rt::Task<std::optional<RateLimitedError>> RateLimitMiddleware::check_within(rt::Clock::duration bound) {
  // The deadline is on rt::Clock, while the bucket keeps its own clock; the two are only compared
  // through until_refill's duration.
  const auto deadline = rt::Clock::now() + bound;
  for (;;) {
    if (bucket_.try_acquire()) co_return std::nullopt;
    const auto now = rt::Clock::now();
    if (now >= deadline) co_return RateLimitedError{};
    // Looked at again at the refill, or at the deadline when that comes first; never spinning,
    // whatever the bucket's clock says.
    const rt::Clock::duration refill =
        std::max<rt::Clock::duration>(bucket_.until_refill(), std::chrono::milliseconds(1));
    // Wakes at the refill or at the deadline, whichever comes first; on waking it tries for a
    // permit again before checking the deadline.
    co_await rt::sleep(std::min<rt::Clock::duration>(refill, deadline - now));
  }
}

}  // namespace tovi::auth
