// The authorized call against the fake backend over TLS: when it renews and repeats (and never
// twice), concurrent renewals one after the other, forced sign-out when renewal fails, the
// permission probe and the unread count.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <string>
#include <vector>

#include "auth/authorized_call.hpp"
#include "auth/unread_count.hpp"
#include "auth/yudao/endpoints.hpp"
#include "support/auth_env.hpp"
#include "support/log_capture.hpp"

using namespace std::chrono_literals;
namespace auth = tovi::auth;
namespace yudao = tovi::auth::yudao;
namespace rt = tovi::rt;
using tovi::logging::Level;
using tovi::test::AuthEnv;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;

namespace {

constexpr std::string_view kUnreadPath = "/admin-api/system/notify-message/get-unread-count";
constexpr std::string_view kRefreshPath = "/admin-api/system/auth/refresh-token";
constexpr std::string_view kYudao = "tovi_lib::auth::yudao";

FakeBackend::Answer envelope(int status, std::string body, int times = 1) {
  FakeBackend::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.times = times;
  return a;
}

std::string describe(const auth::CallResult<std::int64_t>& r) {
  if (!r) return "err " + std::to_string(r.error().code) + " " + r.error().msg;
  return "code=" + std::to_string(r->code) + " data=" + (r->data ? std::to_string(*r->data) : "none");
}

auth::CallResult<std::int64_t> call_unread(AuthEnv& env) {
  return env.run([&env]() -> rt::Task<auth::CallResult<std::int64_t>> {
    auto& state = *env.auth;
    co_return co_await auth::call_with_auth_retry<std::int64_t>(
        state, "unread_count",
        [&state](std::string_view token) { return yudao::build_unread_count_request(state, token); });
  });
}

std::vector<std::string> bearer_tokens(AuthEnv& env, std::string_view path) {
  std::vector<std::string> out;
  for (const auto& r : env.fake.requests())
    if (r.path == path) out.push_back(r.header("authorization").value_or("<none>"));
  return out;
}

}  // namespace

TEST(AuthorizedCall, StatusAndCodeTable) {
  struct Row {
    std::string name;
    FakeBackend::Answer first;
    std::optional<FakeBackend::Answer> repeat;  // none: the backend's own answer (count 3)
    bool renews;
    std::string outcome;
  };
  const std::string ok5 = R"({"code":0,"data":5,"msg":""})";
  const std::string bad = "-1 服务响应异常，请稍后重试";
  const std::vector<Row> rows{
      {"399 code 0", envelope(399, ok5), {}, false, "code=0 data=5"},
      {"400", envelope(400, ok5), {}, true, "code=0 data=3"},
      {"499", envelope(499, ok5), {}, true, "code=0 data=3"},
      {"500 readable code 0", envelope(500, ok5), {}, false, "code=0 data=5"},
      {"500 unreadable", envelope(500, "<html>oops</html>"), {}, false, "err " + bad},
      {"200 code 399", envelope(200, R"({"code":399,"msg":"x"})"), {}, false, "code=399 data=none"},
      {"200 code 400", envelope(200, R"({"code":400,"msg":"x"})"), {}, true, "code=0 data=3"},
      {"200 code 499", envelope(200, R"({"code":499,"msg":"x"})"), {}, true, "code=0 data=3"},
      {"200 code 500", envelope(200, R"({"code":500,"msg":"x"})"), {}, false, "code=500 data=none"},
      {"401 not json", envelope(401, "Unauthorized"), {}, true, "code=0 data=3"},
      {"401 twice, readable", envelope(401, R"({"code":401,"msg":"a"})"),
       envelope(401, R"({"code":401,"msg":"b"})"), true, "code=401 data=none"},
      {"401 then unreadable", envelope(401, R"({"code":401,"msg":"a"})"), envelope(401, "nope"), true,
       "err " + bad},
      {"200 code 401 then 200 code 0", envelope(200, R"({"code":401,"msg":"a"})"), envelope(200, ok5), true,
       "code=0 data=5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AuthEnv env;
    LogCapture cap;
    const auto before = env.sign_in();
    env.fake.queue("GET", kUnreadPath, row.first);
    if (row.repeat) env.fake.queue("GET", kUnreadPath, *row.repeat);

    EXPECT_EQ(describe(call_unread(env)), row.outcome);

    const auto tokens = bearer_tokens(env, kUnreadPath);
    EXPECT_EQ(env.count_requests(kRefreshPath), row.renews ? 1u : 0u);
    ASSERT_EQ(tokens.size(), row.renews ? 2u : 1u);
    EXPECT_EQ(tokens[0], "Bearer " + before.access);
    const std::string info =
        "[auth] unread_count unauthorized (http=" + std::to_string(row.first.status) + "), refreshing token";
    EXPECT_EQ(cap.contains(Level::Info, kYudao, info), row.renews);
    if (row.renews) {
      EXPECT_EQ(tokens[1], "Bearer " + env.auth->get_access_token().value_or("?"));
      EXPECT_NE(tokens[1], tokens[0]);
      EXPECT_NE(env.auth->get_refresh_token(), before.refresh);
    } else {
      EXPECT_EQ(env.auth->get_access_token(), before.access);
    }
  }
}

TEST(AuthorizedCall, NoTokenAnswers401WithoutARequest) {
  AuthEnv env;
  LogCapture cap;
  EXPECT_EQ(describe(call_unread(env)), "err 401 未登录");
  EXPECT_TRUE(env.fake.requests().empty());
  EXPECT_TRUE(cap.messages().empty());
}

TEST(AuthorizedCall, AnUnreadableRejectionIsLoggedBeforeTheRenewal) {
  AuthEnv env;
  LogCapture cap;
  env.sign_in();
  env.fake.queue("GET", kUnreadPath, envelope(401, "Unauthorized"));
  call_unread(env);
  auto messages = cap.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with("[auth] unread_count parse response failed: ")) << messages[0];
  EXPECT_TRUE(messages[0].ends_with(", snippet: Unauthorized"));
  EXPECT_EQ(messages[1], "[auth] unread_count unauthorized (http=401), refreshing token");
}

TEST(AuthorizedCall, ARenewalWakesThePushServicesReconnectWait) {
  AuthEnv env;
  env.attach_app();
  env.sign_in();
  env.fake.expire_access_tokens();
  EXPECT_EQ(describe(call_unread(env)), "code=0 data=3");
  // The wake-up stays pending for the next wait, which then ends at once.
  auto woken = env.run([&env]() -> rt::Task<bool> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto first = co_await (env.ws->wake->notified() || rt::sleep(5s));
    co_return first.index() == 0;
  });
  EXPECT_TRUE(woken);
}

TEST(AuthorizedCall, TwoCallsMeetingAnExpiredTokenRenewOneAfterTheOther) {
  AuthEnv env(AuthEnv::Limiter::ample);
  LogCapture cap;
  const auto before = env.sign_in();
  // Both first answers are held back, so both calls hold the old token when they are rejected.
  auto rejected = envelope(200, R"({"code":401,"msg":"账号未登录"})", 2);
  rejected.delay_ms = 300;
  env.fake.queue("GET", kUnreadPath, rejected);

  auto outcomes = env.run([&env]() -> rt::Task<std::vector<std::string>> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto& state = *env.auth;
    auto one = [&state]() -> rt::Task<std::string> {
      auto r = co_await auth::call_with_auth_retry<std::int64_t>(
          state, "unread_count",
          [&state](std::string_view token) { return yudao::build_unread_count_request(state, token); });
      co_return describe(r);
    };
    auto both = co_await (one() && one());
    co_return std::vector<std::string>{std::get<0>(both), std::get<1>(both)};
  });
  // Neither renewal failed, so nobody was signed out. (A repeat may still meet a 401 envelope: the
  // backend drops the first renewal's access token when the second renewal rotates the pair.)
  for (const auto& o : outcomes) EXPECT_NE(o, "err 401 未登录");
  EXPECT_EQ(outcomes[0] == "code=0 data=3" || outcomes[1] == "code=0 data=3", true);

  // The second renewal used the refresh token that the first had stored.
  std::vector<std::string> refresh_queries;
  for (const auto& r : env.fake.requests())
    if (r.path == kRefreshPath) refresh_queries.push_back(r.query);
  ASSERT_EQ(refresh_queries.size(), 2u);
  EXPECT_EQ(refresh_queries[0], "refreshToken=" + before.refresh);
  EXPECT_NE(refresh_queries[1], refresh_queries[0]);
  // Each call repeated its request with the token its own renewal returned.
  const auto tokens = bearer_tokens(env, kUnreadPath);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_NE(tokens[2], tokens[3]);
  EXPECT_EQ(cap.messages(Level::Info).size(), 2u);
  EXPECT_TRUE(env.auth->get_access_token().has_value());
}

TEST(AuthorizedCall, FailedRenewalSignsOut) {
  struct Row {
    std::string name;
    std::optional<FakeBackend::Answer> renewal;  // none: the backend's own "expired" answer
    std::string log;                             // a warn line of the renewal, or "" for none
  };
  const std::vector<Row> rows{
      {"refresh token expired", {}, "[auth] refresh_token biz error: code=401, msg=刷新令牌已过期"},
      {"code 0 without data", envelope(200, R"({"code":0,"data":null,"msg":""})"), ""},
      {"no userId", envelope(200, R"({"code":0,"data":{"accessToken":"a","refreshToken":"r"},"msg":""})"),
       "[auth] refresh_token parse response failed: *"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AuthEnv env;
    LogCapture cap;
    env.attach_app();
    auto [ws_task, poll_task] = env.park_dummy_tasks();
    env.sign_in();
    env.fake.expire_access_tokens();
    if (row.renewal)
      env.fake.queue("POST", kRefreshPath, *row.renewal);
    else
      env.fake.expire_refresh_tokens();

    EXPECT_EQ(describe(call_unread(env)), "err 401 未登录");

    EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
    EXPECT_EQ(env.auth->get_refresh_token(), std::nullopt);
    EXPECT_TRUE(ws_task.wait_for(5s));
    EXPECT_TRUE(poll_task.wait_for(5s));
    auto events = env.app->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "force-logout");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_EQ(env.count_requests(kUnreadPath), 1u) << "no repeat without a new token";
    auto warns = cap.messages(Level::Warn);
    if (row.log.empty()) {
      EXPECT_TRUE(warns.empty());
    } else if (row.log.ends_with('*')) {
      ASSERT_EQ(warns.size(), 1u);
      EXPECT_TRUE(warns[0].starts_with(row.log.substr(0, row.log.size() - 1))) << warns[0];
    } else {
      EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::auth::errors", row.log));
    }
    // Later calls are refused at once.
    EXPECT_EQ(describe(call_unread(env)), "err 401 未登录");
  }
}

TEST(AuthorizedCall, RenewalRefusedByTheRateLimiterSignsOut) {
  AuthEnv env;  // frozen limiter: five permits in all
  env.attach_app();
  env.sign_in();
  env.fake.expire_access_tokens();
  for (int i = 0; i < 4; ++i)
    env.fake.queue("GET", kUnreadPath, envelope(200, R"({"code":0,"data":1,"msg":""})"));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(describe(call_unread(env)), "code=0 data=1");
  // The fifth permit goes to the rejected request; the renewal finds none.
  EXPECT_EQ(describe(call_unread(env)), "err 401 未登录");
  EXPECT_EQ(env.count_requests(kRefreshPath), 0u);
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
  ASSERT_EQ(env.app->events().size(), 1u);
}

TEST(ForcedSignOut, BeforeTheHandleIsSetOnlyClearsTheTokens) {
  AuthEnv env;
  env.sign_in();
  env.run([&env]() -> rt::Task<bool> {
    co_await auth::force_logout(*env.auth);
    co_return true;
  });
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
  EXPECT_EQ(env.auth->get_refresh_token(), std::nullopt);
}

TEST(ForcedSignOut, CompletesEvenWhenItStopsTheTaskItRunsIn) {
  AuthEnv env;
  env.attach_app();
  auto [parked_ws, parked_poll] = env.park_dummy_tasks();
  env.sign_in();
  auto gate = std::make_shared<rt::Notify>();
  auto after_logout = std::make_shared<std::atomic<bool>>(false);
  // Runs as the push task: the first step of the sign-out aborts it.
  auto task = env.track(tovi::test::auth_runtime().spawn_fn([&env, gate, after_logout]() -> rt::Task<void> {
    co_await gate->notified();
    co_await auth::force_logout(*env.auth);
    after_logout->store(true);  // the step after the shielded wait still runs...
    co_await rt::sleep(1h);     // ...and the abort ends the task at its next wait
  }));
  env.run([&env, task]() -> rt::Task<bool> {
    *(co_await env.ws->task.lock()) = task;
    co_return true;
  });
  gate->notify_one();

  EXPECT_TRUE(task.wait_for(10s));
  EXPECT_TRUE(after_logout->load());
  EXPECT_TRUE(parked_poll.wait_for(5s)) << "the poll is stopped after the push task";
  ASSERT_EQ(env.app->events().size(), 1u);
  EXPECT_EQ(env.app->events()[0].name, "force-logout");
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
  EXPECT_FALSE(parked_ws.is_finished()) << "its handle had been replaced by the running task's";
}

TEST(ForcedSignOut, AFailedEmitIsLoggedAndTheSignOutStillHappens) {
  LogCapture cap("info");
  AuthEnv env;
  env.attach_app();
  env.sign_in();
  env.app->fail_emits("window is gone");
  env.run([&env]() -> rt::Task<bool> {
    co_await auth::force_logout(*env.auth);
    co_return true;
  });
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
  EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::auth", "[auth] emit force-logout failed: window is gone"));
}

TEST(PermissionProbe, LogsItsOutcome) {
  struct Row {
    std::string name;
    bool signed_in;
    std::optional<FakeBackend::Answer> answer;
    Level level;
    std::string line;
  };
  const std::vector<Row> rows{
      {"no token", false, {}, Level::Warn, "[auth] permission_info probe failed: 未登录"},
      {"ok", true, {}, Level::Debug, "[auth] permission_info probe ok"},
      {"business failure", true, envelope(200, R"({"code":500,"msg":"x"})"), Level::Debug,
       "[auth] permission_info probe ok"},
      {"unreadable", true, envelope(200, "{"), Level::Warn,
       "[auth] permission_info probe failed: 服务响应异常，请稍后重试"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AuthEnv env;
    LogCapture cap;
    if (row.signed_in) env.sign_in();
    if (row.answer) env.fake.queue("GET", "/admin-api/system/auth/get-permission-info", *row.answer);
    env.run([&env]() -> rt::Task<bool> {
      co_await auth::probe_permission_info(*env.auth);
      co_return true;
    });
    EXPECT_TRUE(cap.contains(row.level, kYudao, row.line));
    EXPECT_EQ(env.fake.requests().size(), row.signed_in ? 1u : 0u);
  }
}

TEST(UnreadCount, Outcomes) {
  struct Row {
    std::string name;
    std::optional<FakeBackend::Answer> answer;
    std::string outcome;
  };
  const std::vector<Row> rows{
      {"count", {}, "0 ok 3"},
      {"no data", envelope(200, R"({"code":0,"msg":""})"), "0 ok 0"},
      {"business failure", envelope(200, R"({"code":1002,"msg":"坏了"})"), "-1 获取未读消息数失败 none"},
      {"unreadable", envelope(502, "bad gateway"), "-1 服务响应异常，请稍后重试 none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AuthEnv env;
    LogCapture cap;
    env.sign_in();
    if (row.answer) env.fake.queue("GET", kUnreadPath, *row.answer);
    auto r = env.run([&env]() -> rt::Task<auth::YudaoResp<std::int64_t>> {
      co_return co_await auth::get_unread_count(*env.auth);
    });
    EXPECT_EQ(std::to_string(r.code) + " " + r.msg + " " + (r.data ? std::to_string(*r.data) : "none"),
              row.outcome);
    if (row.name == "business failure") {
      EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::auth::errors",
                               "[auth] unread_count biz error: code=1002, msg=坏了"));
    }
  }
}
