// The notice switch as the server sees it: whatever order concurrent calls take, the last text
// queued for the server is the one the stored switch stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "ws/ws_state.hpp"

using namespace std::chrono_literals;

TEST(NoticeSwitch, TheLastTextQueuedMatchesTheStoredSwitchUnderConcurrentCalls) {
  tovi::rt::Runtime runtime(8);
  for (int round = 0; round < 20; ++round) {
    tovi::ws::WsState ws;
    auto [sender, receiver] = tovi::rt::unbounded_channel<std::string>();
    runtime.block_on_fn([&ws, s = std::move(sender)]() -> tovi::rt::Task<void> {
      auto slot = co_await ws.sender.lock();
      *slot = s;
    });

    std::vector<tovi::rt::TaskHandle> calls;
    for (int i = 0; i < 500; ++i) {
      calls.push_back(runtime.spawn(tovi::ws::set_notice(ws, i % 2 == 0)));
    }
    for (auto& call : calls) ASSERT_TRUE(call.wait_for(10s));

    std::string last;
    int queued = 0;
    while (auto text = receiver.try_recv()) {
      last = *text;
      ++queued;
    }
    ASSERT_EQ(queued, 500);
    const bool stored = runtime.block_on(tovi::ws::get_notice(ws));
    EXPECT_EQ(last, stored ? tovi::ws::kNoticeOpenText : tovi::ws::kNoticeCloseText) << "round " << round;
  }
}
