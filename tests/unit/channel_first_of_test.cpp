// A channel receive that loses a first-of wait must leave its value queued: the push service waits
// for the first of a timer, its outgoing queue and the socket, and cancels the losers every time.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <vector>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using tovi::rt::Task;

namespace {

tovi::rt::Runtime& rt() {
  static tovi::rt::Runtime runtime(4);
  return runtime;
}

// Finishes first, with the receiver woken by then but not yet resumed: the send is queued on the
// strand ahead of this branch's own completion, the receiver's wake-up behind it.
Task<void> finish_while_a_send_wakes_the_receiver(tovi::rt::Sender<int> tx, int v) {
  auto ex = co_await boost::asio::this_coro::executor;
  boost::asio::post(ex, [tx, v] { tx.send(v); });
  co_return;
}

}  // namespace

TEST(ChannelFirstOf, ARecvWokenThenCancelledKeepsTheValue) {
  constexpr int kRounds = 50;
  std::vector<int> received;
  auto task = rt().spawn_fn([&]() -> Task<void> {
    auto channel = tovi::rt::unbounded_channel<int>();
    auto& tx = channel.first;
    auto& rx = channel.second;
    for (int i = 0; i < kRounds; ++i) {
      auto r = co_await (rx.recv() || finish_while_a_send_wakes_the_receiver(tx, i));
      if (r.index() == 0) received.push_back(*std::get<0>(r));
    }
    while (auto v = rx.try_recv()) received.push_back(*v);
  });
  ASSERT_TRUE(task.wait_for(10s));
  ASSERT_EQ(received.size(), (size_t)kRounds);
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(received[i], i);
}
