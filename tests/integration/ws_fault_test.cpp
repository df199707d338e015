// The push service against odd WebSocket peers, started by a real sign-in: cookies beyond any
// sensible size, a fault inside a connection, a peer that never pongs, one that stops reading, one
// that never answers the upgrade, one that refuses it, a flood of pushes, a push of a megabyte, a token that
// is no plain query value. Each case checks that the service keeps coming back (nothing ends it silently),
// what the operator sees (events, toasts) and what the log holds. Waits and limits are shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/backend_command_test.hpp"
#include "support/log_capture.hpp"
#include "ws/ws_loop.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using tovi::logging::Level;
using tovi::test::BackendCommandTest;
using tovi::test::LogCapture;

namespace {

constexpr std::string_view kWs = "tovi_lib::ws";
constexpr const char* kAdmin = R"({"username":"admin","password":"admin123"})";

class PushFaults : public BackendCommandTest {
 protected:
  void SetUp() override {
    // Generous limits, so that a slow machine never ends a connection by itself; a case about a
    // limit shortens that one with use().
    timings_.reconnect_wait = 300ms;
    timings_.ping_period = 100ms;
    timings_.silence_limit = 10s;
    timings_.connect_limit = 10s;
    timings_.toast_interval = 1h;  // one toast per test
    tovi::ws::set_ws_timings(timings_);
    BackendCommandTest::SetUp();
  }
  void use(const std::function<void(tovi::ws::WsTimings&)>& change) {
    change(timings_);
    tovi::ws::set_ws_timings(timings_);
  }
  void TearDown() override {
    BackendCommandTest::TearDown();
    tovi::ws::set_ws_timings({});
  }

  void sign_in() { ASSERT_EQ(core().call("sms_login", kAdmin).answer()["code"], 0); }

  static json connections() { return fake().ws_state()["connections"]; }
  static int accepted() {
    auto all = connections();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [](const json& c) { return c["accepted"] == true; }));
  }
  // A warn line of the push service that starts with `head`.
  bool warned(std::string_view head) const {
    for (const auto& l : cap_.lines())
      if (l.level == Level::Warn && l.target == kWs && l.message.starts_with(head)) return true;
    return false;
  }
  std::size_t new_sms_events() { return core().event_count("new-sms"); }
  // Hands a text to the running connection task, as the notice switch does.
  static tovi::rt::Task<void> send_to_task(tovi::ws::WsState& ws, std::string text) {
    auto sender = co_await ws.sender.lock();
    if (*sender) (*sender)->send(std::move(text));
  }
  void queue_text(std::string text) { core().runtime().block_on(send_to_task(core().ws(), std::move(text))); }
  static bool probed() {
    for (const auto& r : fake().requests())
      if (r.path == "/admin-api/system/auth/get-permission-info") return true;
    return false;
  }

  LogCapture cap_{"debug"};
  tovi::ws::WsTimings timings_;
};

TEST_F(PushFaults, ACookieFloodStillConnectsWithinTheClientsCookieBound) {
  // The sign-in answer sets 20 cookies of 4000 bytes for the host: 80 kB in all.
  fake().control("POST", "/fault",
                 {{"method", "POST"},
                  {"path", "/admin-api/system/auth/login"},
                  {"kind", "cookies"},
                  {"cookies", 20},
                  {"cookieBytes", 4000}});
  sign_in();
  ASSERT_TRUE(wait_until([] { return accepted() >= 1; }))
      << testing::PrintToString(cap_.messages(Level::Warn));
  std::size_t cookie_bytes = 0;
  const json first = connections()[0];
  for (const auto& h : first["headers"])
    if (h[0].get<std::string>() == "Cookie" || h[0].get<std::string>() == "cookie")
      cookie_bytes = h[1].get<std::string>().size();
  EXPECT_GT(cookie_bytes, 0u);
  EXPECT_LT(cookie_bytes, 8190u);
}

TEST_F(PushFaults, AFaultInsideAConnectionIsLoggedAndTheServiceComesBack) {
  sign_in();
  ASSERT_TRUE(wait_until([] { return fake().ws_state()["open"] == 1; }));
  auto once = std::make_shared<std::atomic<bool>>(true);
  core().app()->on_event([once](const tovi::HeadlessAppHandle::Event& e) {
    if (e.name == "new-sms" && once->exchange(false))
      throw std::runtime_error("the page went away mid-delivery");
  });
  fake().push(R"({"type":"REC_SMS"})");
  ASSERT_TRUE(wait_until([&] { return warned("[ws] disconnected: the page went away mid-delivery"); }))
      << testing::PrintToString(cap_.messages(Level::Warn));
  // The service waits and connects again; pushes reach the page as before.
  ASSERT_TRUE(wait_until([] { return accepted() >= 2 && fake().ws_state()["open"] == 1; }));
  const auto before = new_sms_events();
  fake().push(R"({"type":"REC_SMS"})");
  EXPECT_TRUE(wait_until([&] { return new_sms_events() > before; }));
}

TEST_F(PushFaults, APeerThatNeverPongsIsTakenAsGone) {
  use([](auto& t) { t.silence_limit = 400ms; });
  fake().control("POST", "/fault/ws", {{"pong", false}});
  sign_in();
  ASSERT_TRUE(wait_until([&] { return warned("[ws] disconnected: no frame received for "); }))
      << testing::PrintToString(cap_.messages(Level::Warn));
  // The lost-connection path: the probe, the wait, a new attempt.
  EXPECT_TRUE(wait_until([] { return connections().size() >= 2; }));
  EXPECT_TRUE(probed());
}

// A write stalls at the limit that ends a stalled backend request.
class StalledPushWrites : public PushFaults {
 protected:
  void adjust(tovi::test::CoreFixture::Options& options) override { options.limits.stall = 2000ms; }
};

TEST_F(StalledPushWrites, APeerThatStopsReadingIsTakenAsGoneOnceAWriteStalls) {
  fake().control("POST", "/fault/ws", {{"read", false}});
  sign_in();
  ASSERT_TRUE(wait_until([] { return fake().ws_state()["open"] == 1; }));
  // More than the socket buffers of both ends hold: the write waits on a reader that never comes.
  queue_text(std::string(64 << 20, 'x'));
  ASSERT_TRUE(wait_until([&] { return warned("[ws] disconnected: a write did not finish within 2000 ms"); }))
      << testing::PrintToString(cap_.messages(Level::Warn));
  // The lost-connection path: the probe, the wait, a new attempt.
  EXPECT_TRUE(wait_until([] { return connections().size() >= 2; }));
  EXPECT_TRUE(probed());
}

TEST_F(PushFaults, UpgradesThatStallOrAreRefusedAreRetried) {
  // A refusal or a stall fails the attempt whatever the limit; the next attempt is answered.
  use([](auto& t) { t.connect_limit = 500ms; });
  struct Row {
    const char* name;
    json fault;  // POST /__fake/fault/ws, or a refusal
    int refuse_status;
    const char* warning;
  };
  for (const Row& row : {Row{"never answered", {{"stallUpgrades", 1}}, 0, "[ws] connect failed: "},
                         Row{"refused with 500", nullptr, 500, "[ws] connect failed: HTTP error: 500"}}) {
    SCOPED_TRACE(row.name);
    fake().reset();
    cap_.clear();
    if (row.refuse_status)
      fake().refuse_next_upgrade(row.refuse_status);
    else
      fake().control("POST", "/fault/ws", row.fault);
    sign_in();
    ASSERT_TRUE(wait_until([&] { return warned(row.warning); }))
        << testing::PrintToString(cap_.messages(Level::Warn));
    EXPECT_TRUE(wait_until([] { return accepted() >= 1; }));
    ASSERT_EQ(core().call("sms_logout").answer()["code"], 0);
  }
}

TEST_F(PushFaults, AFloodOfPushesGivesAnEventEachAndOneToast) {
  sign_in();
  ASSERT_TRUE(wait_until([] { return fake().ws_state()["open"] == 1; }));
  fake().control("POST", "/fault/ws/flood", {{"text", R"({"type":"REC_SMS"})"}, {"count", 2000}});
  ASSERT_TRUE(wait_until([&] { return new_sms_events() == 2000; }, 60s)) << new_sms_events();
  EXPECT_EQ(core().app()->toasts().size(), 1u);
}

TEST_F(PushFaults, AHugePushIsLoggedByItsHeadAndSize) {
  sign_in();
  ASSERT_TRUE(wait_until([] { return fake().ws_state()["open"] == 1; }));
  const std::string huge = R"({"type":"REC_SMS","content":")" + std::string(1 << 20, 'x') + R"("})";
  fake().push(huge);
  ASSERT_TRUE(wait_until([&] { return new_sms_events() == 1; }));
  const std::string note = "... (" + std::to_string(huge.size()) + " bytes)";
  bool seen = false;
  for (const auto& l : cap_.lines()) {
    EXPECT_LT(l.line.size(), 4096u) << l.line.substr(0, 200);
    seen |= l.message.starts_with(R"([ws] <- {"type":"REC_SMS")") && l.message.ends_with(note);
  }
  EXPECT_TRUE(seen);
}

TEST_F(PushFaults, ATokenIsSentAsOneQueryValue) {
  const std::string token = "a&b c#d+e%f";
  fake().seed_tokens(token, "refresh-for-an-odd-token");
  core().auth().set_tokens(token, "refresh-for-an-odd-token");
  core().runtime().block_on(tovi::ws::start_ws(core().app(), core().ws()));
  ASSERT_TRUE(wait_until([] { return accepted() >= 1; }))
      << testing::PrintToString(cap_.messages(Level::Warn));
  EXPECT_EQ(connections()[0]["url"], "/infra/ws?token=a%26b+c%23d%2Be%25f");
  for (const auto& m : cap_.messages()) EXPECT_EQ(m.find(token), std::string::npos) << m;
}

}  // namespace
