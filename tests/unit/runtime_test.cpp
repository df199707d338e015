/*
 * Exercises the tovi::rt runtime: task handles (abort, wait_for, is_finished), abort_all, Notify
 * permits, AsyncMutex, unbounded channels, intervals, and first-of waits built with
 * awaitable_operators ||. Most tests share the one Runtime returned by rt(), starting coroutines
 * with spawn_fn or awaiting one from the test thread with block_on. The test thread polls atomics
 * with 1ms sleeps until a task has reached the point under test, then aborts, signals or releases
 * it. Each spawned task is awaited with wait_for before the test checks what it recorded.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <thread>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sync.hpp"
#include "runtime/time.hpp"

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using tovi::rt::Task;

namespace {

// A function-local static, so every test using rt() shares one runtime, created on first use.
tovi::rt::Runtime& rt() {
  static tovi::rt::Runtime runtime(4);
  return runtime;
}

// Which side of a first-of wait finished first.
Task<int> notified_within(tovi::rt::Notify& n, std::chrono::milliseconds limit) {
  // The || wait yields a variant whose index names the side that finished first. Index 0, the
  // notification, maps to 1, and a timeout maps to 0.
  auto r = co_await (n.notified() || tovi::rt::sleep(limit));
  co_return r.index() == 0 ? 1 : 0;
}

}  // namespace

// stage is set to 1 just before the 30s sleep, so waiting for a nonzero stage means the task has
// started. After the abort, stage must still be 1, proving the code after the sleep never ran.
TEST(TaskAbort, EndsTheTaskAtItsCurrentWait) {
  std::atomic<int> stage{0};
  auto handle = rt().spawn_fn([&]() -> Task<void> {
    stage = 1;
    co_await tovi::rt::sleep(30s);
    stage = 2;
  });
  while (stage.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(handle.is_finished());
  handle.abort();
  ASSERT_TRUE(handle.wait_for(5s));
  EXPECT_EQ(stage.load(), 1);
}

// The task spins on release without ever suspending, so abort() is called while a step is running.
// That step still finishes and sets steps to 1; the task then ends at its next suspension, the
// sleep.
TEST(TaskAbort, LetsTheRunningStepFinishThenStopsAtTheNextSuspension) {
  std::atomic<bool> started{false}, release{false};
  std::atomic<int> steps{0};
  auto handle = rt().spawn_fn([&]() -> Task<void> {
    started = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);  // a step that never suspends
    steps = 1;
    co_await tovi::rt::sleep(30s);
    steps = 2;
  });
  while (!started.load()) std::this_thread::sleep_for(1ms);
  handle.abort();  // must not wait for the running step
  release = true;
  ASSERT_TRUE(handle.wait_for(5s));
  EXPECT_EQ(steps.load(), 1);
}

// The abort may land before the task has even started. Either way it never gets past its sleep, so
// after_wait stays 0. Aborting a finished handle or a default-constructed one must simply return.
TEST(TaskAbort, BeforeTheTaskRanAndAfterItEndedIsHarmless) {
  std::atomic<int> after_wait{0};
  auto handle = rt().spawn_fn([&]() -> Task<void> {
    co_await tovi::rt::sleep(10s);
    after_wait = 1;
  });
  handle.abort();
  ASSERT_TRUE(handle.wait_for(5s));
  EXPECT_EQ(after_wait.load(), 0);

  auto quick = rt().spawn_fn([]() -> Task<void> { co_return; });
  ASSERT_TRUE(quick.wait_for(5s));
  quick.abort();
  tovi::rt::TaskHandle empty;
  empty.abort();
}

// Before a runtime goes: every task still parked, one started from another meanwhile and one
// whose earlier abort is still on its way, has ended.
TEST(TaskAbort, AbortAllEndsEveryTaskStillRunning) {
  // A private runtime, so abort_all cannot touch tasks on the shared one. parked is never
  // notified, so all three tasks stay parked. Each lambda captures its own copy of the shared_ptr.
  tovi::rt::Runtime runtime(2);
  auto parked = std::make_shared<tovi::rt::Notify>();
  std::atomic<int> started{0};
  tovi::rt::TaskHandle inner;
  auto outer = runtime.spawn_fn([&, parked]() -> Task<void> {
    inner = runtime.spawn_fn([&, parked]() -> Task<void> {
      ++started;
      co_await parked->notified();
    });
    ++started;
    co_await parked->notified();
  });
  auto aborted = runtime.spawn_fn([&, parked]() -> Task<void> {
    ++started;
    co_await parked->notified();
  });
  while (started.load() < 3) std::this_thread::sleep_for(1ms);
  aborted.abort();
  // Returns true when every task has ended within the limit. That includes inner, spawned from
  // outer, and aborted, whose abort was issued just before.
  EXPECT_TRUE(runtime.abort_all(10s));
  EXPECT_TRUE(outer.is_finished());
  EXPECT_TRUE(inner.is_finished());
  EXPECT_TRUE(aborted.is_finished());
  EXPECT_TRUE(runtime.abort_all(10s));  // nothing left: at once
}

// With no waiter present, two notify_one calls leave a single permit. The first wait takes it at
// once and yields 1; the second finds none and times out after 50ms, yielding 0.
TEST(Notify, KeepsAtMostOnePermit) {
  tovi::rt::Notify n;
  n.notify_one();
  n.notify_one();  // merged into the stored permit
  EXPECT_EQ(rt().block_on(notified_within(n, 2s)), 1);
  EXPECT_EQ(rt().block_on(notified_within(n, 50ms)), 0);
}

TEST(Notify, WakesAWaiterAndAnAbortEndsAWait) {
  tovi::rt::Notify n;
  std::atomic<bool> woke{false};
  auto waiter = rt().spawn_fn([&]() -> Task<void> {
    co_await n.notified();
    woke = true;
  });
  // Gives the waiter time to park. A permit is stored anyway if it has not, so the wake still
  // arrives.
  std::this_thread::sleep_for(20ms);
  n.notify_one();
  ASSERT_TRUE(waiter.wait_for(5s));
  EXPECT_TRUE(woke.load());

  auto blocked = rt().spawn_fn([&]() -> Task<void> { co_await n.notified(); });
  blocked.abort();
  ASSERT_TRUE(blocked.wait_for(5s));
  // The aborted wait took no permit: a later signal still reaches the next waiter.
  n.notify_one();
  EXPECT_EQ(rt().block_on(notified_within(n, 2s)), 1);
}

// Eight tasks each take the lock five times and hold it across a 1ms sleep. inside counts the
// current holders, and a maximum of 1 proves exclusion across suspensions. The guard releases the
// lock at the end of each loop pass.
TEST(AsyncMutex, ExcludesAcrossSuspensionsAndSurvivesAnAbortedWaiter) {
  tovi::rt::AsyncMutex m;
  std::atomic<int> inside{0}, max_inside{0}, done{0};
  std::vector<tovi::rt::TaskHandle> tasks;
  for (int i = 0; i < 8; ++i) {
    tasks.push_back(rt().spawn_fn([&]() -> Task<void> {
      for (int k = 0; k < 5; ++k) {
        auto guard = co_await m.lock();
        int now = ++inside;
        int seen = max_inside.load();
        // On failure, compare_exchange_weak reloads seen. The loop stops once the max already
        // stored is at least now.
        while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
        }
        co_await tovi::rt::sleep(1ms);
        --inside;
      }
      ++done;
    }));
  }
  for (auto& t : tasks) ASSERT_TRUE(t.wait_for(10s));
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(max_inside.load(), 1);

  // try_lock returns an empty optional while the lock is held. A waiter then queues and is
  // aborted. Once held is reset, try_lock succeeds, so the aborted waiter never took the lock.
  auto held = m.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(m.try_lock().has_value());
  auto waiter = rt().spawn_fn([&]() -> Task<void> { auto g = co_await m.lock(); });
  std::this_thread::sleep_for(10ms);
  waiter.abort();
  ASSERT_TRUE(waiter.wait_for(5s));
  held.reset();
  EXPECT_TRUE(m.try_lock().has_value());
}

// Values from both senders arrive in send order. The channel closes only when the last sender is
// reset, yet values already queued are still delivered. After that, recv yields nullopt.
TEST(Channel, DeliversInOrderAndReportsCloseAfterTheLastSender) {
  auto [tx, rx] = tovi::rt::unbounded_channel<int>();
  auto tx2 = tx;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.send(i));
  EXPECT_TRUE(tx2.send(3));
  tx.reset();
  EXPECT_EQ(rt().block_on(rx.recv()), 0);
  tx2.reset();  // closed, but what was queued is still delivered
  for (int i = 1; i < 4; ++i) EXPECT_EQ(rt().block_on(rx.recv()), i);
  EXPECT_EQ(rt().block_on(rx.recv()), std::nullopt);
}

TEST(Channel, WakesAWaitingReceiverOnSendAndOnClose) {
  auto [tx, rx] = tovi::rt::unbounded_channel<std::string>();
  std::vector<std::string> got;
  std::atomic<bool> closed{false};
  // The receiver moves into the task, whose loop ends when recv yields nullopt after the last
  // sender goes.
  auto reader = rt().spawn_fn([&, rx = std::move(rx)]() mutable -> Task<void> {
    while (auto v = co_await rx.recv()) got.push_back(*v);
    closed = true;
  });
  std::this_thread::sleep_for(10ms);
  // The thread gets its own copy of tx, destroyed when its lambda is, so once tx.reset() runs no
  // sender remains.
  std::thread other([tx2 = tx] { tx2.send("from another thread"); });
  other.join();
  tx.send("last");
  tx.reset();
  ASSERT_TRUE(reader.wait_for(5s));
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(got, (std::vector<std::string>{"from another thread", "last"}));
}

// Destroying the receiver makes every later send return false.
TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = tovi::rt::unbounded_channel<int>();
  { auto dropped = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

// tick() returns each tick's scheduled time. With a 200ms period, the first tick is immediate, at
// 0. A 700ms sleep misses the ticks at 200, 400 and 600; on waking those come back to back, and
// the one at 800 waits for its time.
TEST(Interval, FirstTickIsImmediateAndMissedTicksComeBackToBack) {
  constexpr auto period = 200ms;
  struct Seen {
    tovi::rt::Clock::time_point start, first_tick_done, late_woke;
    std::vector<tovi::rt::Clock::time_point> scheduled, returned;
  };
  Seen s = rt().block_on_fn([&]() -> Task<Seen> {
    Seen s;
    s.start = tovi::rt::Clock::now();
    auto interval = co_await tovi::rt::make_interval(period);
    s.scheduled.push_back(co_await interval.tick());
    s.first_tick_done = tovi::rt::Clock::now();
    co_await tovi::rt::sleep(3 * period + period / 2);  // miss three ticks
    s.late_woke = tovi::rt::Clock::now();
    for (int i = 0; i < 4; ++i) {
      s.scheduled.push_back(co_await interval.tick());
      s.returned.push_back(tovi::rt::Clock::now());
    }
    co_return s;
  });
  EXPECT_LT(s.first_tick_done - s.start, period);
  // Spacing stays exactly one period even after a late wake, so the schedule neither drifts nor
  // skips.
  for (size_t i = 1; i < s.scheduled.size(); ++i) EXPECT_EQ(s.scheduled[i] - s.scheduled[i - 1], period);
  // The ticks missed while asleep (three, or more when the sleep ran late on a busy machine) are
  // handed out at once on waking, none a period after it; a tick still ahead waits for its time.
  int missed = 0;
  for (size_t i = 0; i < s.returned.size(); ++i) {
    // returned[i] pairs with scheduled[i + 1], because scheduled[0] is the first tick, taken
    // before the sleep. No tick returns before its scheduled time.
    EXPECT_GE(s.returned[i], s.scheduled[i + 1]) << i;
    if (s.scheduled[i + 1] > s.late_woke) continue;
    ++missed;
    EXPECT_LT(s.returned[i] - s.late_woke, period) << i;
  }
  EXPECT_GE(missed, 3);
}

// First round: no permit, so the 20ms sleep wins and yields 0. Second round: the stored permit
// wins, yielding 1. The third round yields 1 only if the first round's cancelled notified() took
// no permit.
TEST(FirstOf, TheEarlierEventWinsAndTheOtherIsCancelled) {
  tovi::rt::Notify n;
  EXPECT_EQ(rt().block_on(notified_within(n, 20ms)), 0);
  n.notify_one();
  EXPECT_EQ(rt().block_on(notified_within(n, 10s)), 1);
  // The losing wait of the first round took no permit with it.
  n.notify_one();
  EXPECT_EQ(rt().block_on(notified_within(n, 10s)), 1);
}
