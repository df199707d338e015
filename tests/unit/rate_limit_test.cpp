// The request rate limiter: burst, refusal, refill on whole seconds from creation, concurrency, and
// the bounded wait for the next permits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "auth/rate_limit.hpp"
#include "runtime/runtime.hpp"

using namespace std::chrono_literals;
using tovi::auth::RateLimitMiddleware;
using tovi::auth::TokenBucket;

namespace {

// A clock the test moves by hand; shared with the limiter, which reads it from any thread.
struct ManualClock {
  // Raw tick count of the limiter's clock. It starts at zero, where the limiter is created in
  // every test.
  std::shared_ptr<std::atomic<TokenBucket::Clock::duration::rep>> ticks =
      std::make_shared<std::atomic<TokenBucket::Clock::duration::rep>>(0);
  // The closure shares the tick pointer, so set() after construction moves the time the limiter
  // reads.
  TokenBucket::Now now() const {
    return [t = ticks] { return TokenBucket::Clock::time_point(TokenBucket::Clock::duration(t->load())); };
  }
  // Because creation happens at tick zero, the value passed is the time since creation.
  void set(TokenBucket::Clock::duration since_creation) { ticks->store(since_creation.count()); }
};

// Drains the limiter and returns how many permits were available at the current clock time.
int take_all(RateLimitMiddleware& limiter) {
  int n = 0;
  while (limiter.try_acquire()) ++n;
  return n;
}

}  // namespace

TEST(RateLimit, FiveAtOnceThenTheSixthIsRefused) {
  ManualClock clock;
  RateLimitMiddleware limiter(clock.now());
  // check() returns an empty value when the request is admitted and a value when it is refused.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.check().has_value()) << "request " << i;
  EXPECT_TRUE(limiter.check().has_value());
  clock.set(999ms);
  EXPECT_FALSE(limiter.try_acquire()) << "no refill before the first whole second";
}

// Refills fall on whole seconds since creation: a burst at 700ms does not push the next refill to
// 1700ms. 1999ms gives none, 2000ms gives five.
TEST(RateLimit, RefillsOnWholeSecondsCountedFromCreation) {
  ManualClock clock;
  clock.set(0ms);
  RateLimitMiddleware limiter(clock.now());
  clock.set(700ms);  // the burst comes late in the first second
  EXPECT_EQ(take_all(limiter), 5);
  clock.set(1000ms);  // a second after creation, not after the burst
  EXPECT_EQ(take_all(limiter), 5);
  clock.set(1999ms);
  EXPECT_EQ(take_all(limiter), 0);
  clock.set(2000ms);
  EXPECT_EQ(take_all(limiter), 5);
}

// After one second one permit was taken, leaving 4. Adding 5 caps at 5. Nine idle seconds still
// give only 5, and half a second later none remain.
TEST(RateLimit, NeverHoldsMoreThanFive) {
  ManualClock clock;
  RateLimitMiddleware limiter(clock.now());
  EXPECT_TRUE(limiter.try_acquire());  // 4 left
  clock.set(1s);                       // +5, capped at 5
  EXPECT_EQ(take_all(limiter), 5);
  clock.set(10s);  // nine idle seconds do not add up to 45
  EXPECT_EQ(take_all(limiter), 5);
  clock.set(10500ms);
  EXPECT_EQ(take_all(limiter), 0);
}

// 16 threads of 100 attempts each, released together by the go flag to maximise contention.
// Exactly the 5 permits are granted, then 5 more after the refill at one second.
TEST(RateLimit, ConcurrentTakersNeverGetMoreThanThePermits) {
  ManualClock clock;
  RateLimitMiddleware limiter(clock.now());
  std::atomic<int> granted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < 100; ++k)
        if (limiter.try_acquire()) granted.fetch_add(1);
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 5);

  clock.set(1s);
  granted = 0;
  go = false;
  threads.clear();
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < 100; ++k)
        if (limiter.try_acquire()) granted.fetch_add(1);
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 5);
}

// With the real clock, the refill after draining arrives within a second, inside the 1500ms bound.
// The frozen clock never reaches a refill, so the 50ms bound ends in refusal.
TEST(RateLimit, AWaitingRequestTakesThePermitOfTheNextRefillOrGivesUpAtItsBound) {
  tovi::rt::Runtime runtime(2);
  struct Row {
    const char* name;
    bool clock_moves;  // the real clock, or one that never reaches the next refill
    std::chrono::milliseconds bound;
    bool granted;
  };
  for (const Row& row : {Row{"the refill comes within the bound", true, 1500ms, true},
                         Row{"no refill before the bound", false, 50ms, false}}) {
    SCOPED_TRACE(row.name);
    ManualClock frozen;
    RateLimitMiddleware limiter(row.clock_moves ? TokenBucket::Now([] { return TokenBucket::Clock::now(); })
                                                : frozen.now());
    ASSERT_EQ(take_all(limiter), 5);
    const auto refusal = runtime.block_on(limiter.check_within(row.bound));
    EXPECT_EQ(!refusal.has_value(), row.granted);
  }
}

// An abort must end a wait bounded at one hour. Polling allows up to 500 × 10ms = 5s for the task
// to finish.
TEST(RateLimit, AnAbortEndsAWaitForAPermit) {
  tovi::rt::Runtime runtime(2);
  ManualClock frozen;
  RateLimitMiddleware limiter(frozen.now());
  ASSERT_EQ(take_all(limiter), 5);
  auto waiting = [](RateLimitMiddleware& l) -> tovi::rt::Task<void> { (void)co_await l.check_within(1h); };
  auto handle = runtime.spawn(waiting(limiter));
  handle.abort();
  for (int i = 0; i < 500 && !handle.is_finished(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(handle.is_finished());
}
