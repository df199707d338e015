// Core -> page delivery: events reach only windows whose page listens, on the main loop, and a
// channel numbers its messages so the page can restore their order.
#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "desktop/bridge.hpp"
#include "desktop/channel.hpp"
#include "desktop/events.hpp"

namespace {

using namespace tovi::desktop;

void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(EventHub, DeliversToListeningWindowsOnTheMainLoopOnly) {
  std::vector<std::pair<std::string, std::string>> delivered;
  EventHub hub(
      [&](const std::string& label, const std::string& script) { delivered.emplace_back(label, script); });
  auto main_id = hub.listen("new-sms", "main");
  hub.listen("new-sms", "main");  // a second handler of the same page: one delivery per window
  hub.listen("force-logout", "other");

  hub.emit("new-sms", "null");
  EXPECT_TRUE(delivered.empty());  // nothing before the main loop runs
  pump();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "main");
  EXPECT_EQ(delivered[0].second, event_dispatch_script("new-sms", "null"));

  hub.emit("nobody-listens", "1");
  hub.emit("force-logout", "null", "main");  // targeted at a window that does not listen
  pump();
  EXPECT_EQ(delivered.size(), 1u);

  hub.unlisten("wrong-name", main_id);  // an id only stops its own event
  EXPECT_TRUE(hub.has_listener("new-sms"));
  hub.drop_window("main");  // the page navigated away
  EXPECT_FALSE(hub.has_listener("new-sms"));
  EXPECT_TRUE(hub.has_listener("force-logout"));
}

TEST(EventHub, DispatchScriptCarriesTheEventAsJsonText) {
  std::string script = event_dispatch_script("a\"b</script>", R"({"k":"\u2028"})");
  EXPECT_EQ(script,
            "window.dispatchEvent(new CustomEvent('tovi:event',{detail:"
            R"("{\"event\":\"a\\\"b</script>\",\"payload\":{\"k\":\"\\u2028\"}}"}));)");
}

TEST(Channel, NumbersMessagesFromManyThreadsWithoutGapsOrRepeats) {
  std::mutex m;
  std::vector<std::string> scripts;
  Channel channel(7, [&](std::string script) {
    std::lock_guard lock(m);
    scripts.push_back(std::move(script));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) channel.send({{"event", "Progress"}});
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(scripts.size(), 200u);
  std::set<std::string> unique(scripts.begin(), scripts.end());
  EXPECT_EQ(unique.size(), 200u);
  for (unsigned long i = 0; i < 200; ++i) {
    EXPECT_TRUE(unique.count(channel_dispatch_script(7, i, R"({"event":"Progress"})"))) << i;
  }
}

}  // namespace
