// The unread-count poll against the fake backend: first request at once, catch-up after a slow
// answer, silent ticks without a token, and a forced sign-out that stops the poll it runs in.
#include <gtest/gtest.h>

#include "support/auth_env.hpp"
#include "support/log_capture.hpp"
#include "unread/unread_poll.hpp"

using namespace std::chrono_literals;
namespace rt = tovi::rt;
namespace unread = tovi::unread;
using tovi::logging::Level;
using tovi::test::AuthEnv;
using tovi::test::eventually;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;

namespace {

constexpr std::string_view kUnreadPath = "/admin-api/system/notify-message/get-unread-count";
constexpr std::string_view kTarget = "tovi_lib::unread";

class UnreadPoll : public ::testing::Test {
 protected:
  void TearDown() override {
    stop();
    holder_.reset();
    unread::set_poll_period(unread::kPollPeriod);
  }

  // Owned here, so that the poll is stopped in TearDown before its states go away.
  AuthEnv& make_env(AuthEnv::Limiter limiter = AuthEnv::Limiter::frozen) {
    holder_.emplace(limiter);
    return *holder_;
  }

  void start(AuthEnv& env) {
    env_ = &env;
    env.run([&env]() -> rt::Task<bool> {
      co_await unread::start_unread_poll(env.app, *env.poll);
      co_return true;
    });
  }

  std::optional<rt::TaskHandle> handle() {
    return env_->run([this]() -> rt::Task<std::optional<rt::TaskHandle>> {
      co_return *(co_await env_->poll->task.lock());
    });
  }

  void stop() {
    if (!env_) return;
    auto h = handle();
    env_->run([this]() -> rt::Task<bool> {
      co_await unread::stop_unread_poll(*env_->poll);
      co_return true;
    });
    if (h) {
      EXPECT_TRUE(h->wait_for(5s));
    }
    env_ = nullptr;
  }

  AuthEnv* env_ = nullptr;
  std::optional<AuthEnv> holder_;
};

}  // namespace

TEST_F(UnreadPoll, FirstRequestGoesOutAtOnce) {
  unread::set_poll_period(1h);
  auto& env = make_env();
  LogCapture cap;
  env.attach_app();
  env.sign_in();
  start(env);
  EXPECT_TRUE(eventually([&] { return cap.contains(Level::Debug, kTarget, "[unread] count=Some(3)"); }));
  EXPECT_EQ(env.count_requests(kUnreadPath), 1u);

  // Stopped and started again (sign-out, sign-in): the new poll asks at once too.
  stop();
  env.fake.queue("GET", std::string(kUnreadPath), FakeBackend::Answer{200, {}, R"({"code":0,"msg":""})"});
  start(env);
  EXPECT_TRUE(eventually([&] { return cap.contains(Level::Debug, kTarget, "[unread] count=Some(0)"); }));
  EXPECT_EQ(env.count_requests(kUnreadPath), 2u);
}

TEST_F(UnreadPoll, TicksWithoutATokenAreSilent) {
  unread::set_poll_period(50ms);
  auto& env = make_env();
  LogCapture cap;
  env.attach_app();
  start(env);
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(env.fake.requests().empty());
  EXPECT_TRUE(cap.messages().empty());
}

TEST_F(UnreadPoll, MissedTicksFollowBackToBackAfterASlowAnswer) {
  unread::set_poll_period(1s);
  auto& env = make_env(AuthEnv::Limiter::ample);
  LogCapture cap;
  env.attach_app();
  env.sign_in();
  FakeBackend::Answer slow{200, {}, R"({"code":0,"data":7,"msg":""})"};
  slow.delay_ms = 3500;  // the ticks due at 1 s, 2 s and 3 s are missed meanwhile
  env.fake.queue("GET", std::string(kUnreadPath), slow);
  start(env);
  ASSERT_TRUE(eventually([&] { return cap.contains(Level::Debug, kTarget, "[unread] count=Some(7)"); }));
  // The three missed ticks come at once, long before the next one (due 4 s after the start);
  // a timer counted from the slow answer would not ask again before 4.5 s.
  EXPECT_TRUE(eventually([&] { return env.count_requests(kUnreadPath) >= 4; }, 400ms))
      << env.count_requests(kUnreadPath);
}

TEST_F(UnreadPoll, AFailedRenewalInsideThePollStopsItAfterItsFailureLine) {
  unread::set_poll_period(100ms);
  auto& env = make_env();
  LogCapture cap;
  env.attach_app();
  auto [ws_task, parked_poll] = env.park_dummy_tasks();
  env.sign_in();
  env.fake.expire_refresh_tokens();
  FakeBackend::Answer rejected{200, {}, R"({"code":401,"msg":"账号未登录"})"};
  rejected.delay_ms = 300;  // time to take the new poll's handle before it signs out
  env.fake.queue("GET", std::string(kUnreadPath), rejected);
  start(env);
  EXPECT_TRUE(parked_poll.wait_for(5s)) << "the start stopped the previous poll";
  auto poll = handle();
  ASSERT_TRUE(poll);

  EXPECT_TRUE(poll->wait_for(10s));
  EXPECT_TRUE(ws_task.wait_for(5s));
  EXPECT_TRUE(cap.contains(Level::Warn, kTarget, "[unread] poll failed: 未登录"));
  ASSERT_EQ(env.app->events().size(), 1u);
  EXPECT_EQ(env.app->events()[0].name, "force-logout");
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
  EXPECT_EQ(env.count_requests(kUnreadPath), 1u);
}

TEST_F(UnreadPoll, FailuresAreLoggedAndThePollGoesOn) {
  unread::set_poll_period(200ms);
  auto& env = make_env(AuthEnv::Limiter::ample);
  LogCapture cap;
  env.attach_app();
  env.sign_in();
  env.fake.queue("GET", std::string(kUnreadPath), FakeBackend::Answer{200, {}, R"({"code":500,"msg":"x"})"});
  start(env);
  EXPECT_TRUE(eventually([&] { return cap.contains(Level::Debug, kTarget, "[unread] count=Some(3)"); }));
  EXPECT_TRUE(cap.contains(Level::Warn, kTarget, "[unread] poll failed: 获取未读消息数失败"));
}
