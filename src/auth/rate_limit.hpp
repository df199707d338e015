// The process-wide rate limit on backend requests: a token bucket checked by every request before
// it leaves, without waiting unless the request may. Refused requests never reach the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "auth/errors.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace tovi::auth {

// Holds at most `capacity` permits, starts full and gets `refill` more at the end of each whole
// `interval` counted from its creation (not from the last refill, nor from the first request).
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  TokenBucket(
      std::uint32_t capacity, std::uint32_t refill, Clock::duration interval,
      Now now = [] { return Clock::now(); });

  // Takes one permit when one is left; never waits.
  bool try_acquire();
  // How long from now until the next refill.
  Clock::duration until_refill();

 private:
  std::mutex mutex_;
  Now now_;
  std::uint32_t capacity_;
  std::uint32_t refill_;
  Clock::duration interval_;
  Clock::time_point start_;
  std::int64_t intervals_seen_ = 0;
  std::uint32_t permits_;
};

// Five permits at most, five more at each whole second after creation.
class RateLimitMiddleware {
 public:
  static constexpr std::uint32_t capacity = 5;
  static constexpr std::uint32_t refill = 5;
  static constexpr std::chrono::seconds interval{1};

  explicit RateLimitMiddleware(TokenBucket::Now now = [] { return TokenBucket::Clock::now(); });

  bool try_acquire() { return bucket_.try_acquire(); }
  // The step of the chain: none lets the request go on (its permit taken), a value refuses it.
  std::optional<RateLimitedError> check();
  // The same step for a request that may wait up to `bound` for the permits of the next refills;
  // an abort ends the wait.
  rt::Task<std::optional<RateLimitedError>> check_within(rt::Clock::duration bound);

 private:
  TokenBucket bucket_;
};

}  // namespace tovi::auth
