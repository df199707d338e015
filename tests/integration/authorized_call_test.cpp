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

rt::Task<auth::CallResult<std::int64_t>> call_unread_in(auth::AuthState& state) {
  return auth::call_with_auth_retry<std::int64_t>(state, "unread_count", [&state](std::string_view token) {
    return yudao::build_unread_count_request(state, token);
  });
}

auth::CallResult<std::int64_t> call_unread(AuthEnv& env) {
  return env.run(
      [&env]() -> rt::Task<auth::CallResult<std::int64_t>> { co_return co_await call_unread_in(*env.auth); });
}

// Three calls at once whose first answers all say the token is no longer accepted; held back a
// little, so that every call holds the old token when it is rejected.
std::vector<std::string> three_rejected_calls(AuthEnv& env) {
  auto rejected = envelope(200, R"({"code":401,"msg":"账号未登录"})", 3);
  rejected.delay_ms = 300;
  env.fake.queue("GET", kUnreadPath, rejected);
  return env.run([&env]() -> rt::Task<std::vector<std::string>> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto one = [&env]() -> rt::Task<std::string> { co_return describe(co_await call_unread_in(*env.auth)); };
    auto all = co_await (one() && one() && one());
    co_return std::vector<std::string>{std::get<0>(all), std::get<1>(all), std::get<2>(all)};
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

TEST(AuthorizedCall, CallsMeetingTheSameExpiryRenewOnce) {
  AuthEnv env(AuthEnv::Limiter::ample);
  LogCapture cap;
  env.attach_app();
  const auto before = env.sign_in();
  const auto outcomes = three_rejected_calls(env);
  // One renewal; the calls that waited for it repeat with its token instead of renewing again.
  EXPECT_EQ(outcomes, std::vector<std::string>(3, "code=0 data=3"));
  std::vector<std::string> refresh_queries;
  for (const auto& r : env.fake.requests())
    if (r.path == kRefreshPath) refresh_queries.push_back(r.query);
  EXPECT_EQ(refresh_queries, std::vector<std::string>{"refreshToken=" + before.refresh});
  const auto tokens = bearer_tokens(env, kUnreadPath);
  ASSERT_EQ(tokens.size(), 6u);
  const std::string renewed = "Bearer " + env.auth->get_access_token().value_or("?");
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(tokens[i], renewed);
  EXPECT_EQ(cap.messages(Level::Info).size(), 3u);
  EXPECT_TRUE(env.app->events().empty());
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

TEST(AuthorizedCall, ARenewalThatNeverReachedTheBackendFailsTheCallAndKeepsTheSignIn) {
  struct Row {
    std::string name;
    std::string outcome;
  };
  for (const Row& row : {Row{"refused by the rate limiter", "err 429 操作过于频繁，请稍后再试"},
                         Row{"connection reset", "err -1 网络请求失败，请稍后重试"},
                         Row{"cut off in the body", "err -1 网络请求失败，请稍后重试"}}) {
    SCOPED_TRACE(row.name);
    const bool limited = row.name == "refused by the rate limiter";
    AuthEnv env(limited ? AuthEnv::Limiter::frozen : AuthEnv::Limiter::ample);  // frozen: five permits
    env.attach_app();
    auto [ws_task, poll_task] = env.park_dummy_tasks();
    const auto before = env.sign_in();
    env.fake.expire_access_tokens();
    if (limited) {
      for (int i = 0; i < 4; ++i)
        env.fake.queue("GET", kUnreadPath, envelope(200, R"({"code":0,"data":1,"msg":""})"));
      for (int i = 0; i < 4; ++i) ASSERT_EQ(describe(call_unread(env)), "code=0 data=1");
      // The fifth permit goes to the rejected request; the renewal finds none.
    } else if (row.name == "connection reset") {
      // Twice: libcurl sends a request once more when a reused connection dies before any answer.
      env.fake.control("POST", "/fault",
                       {{"method", "POST"}, {"path", kRefreshPath}, {"kind", "reset-before"}, {"times", 2}});
    } else {
      env.fake.control("POST", "/fault",
                       {{"method", "POST"}, {"path", kRefreshPath}, {"kind", "reset-during"}});
    }
    EXPECT_EQ(describe(call_unread(env)), row.outcome);
    EXPECT_EQ(env.count_requests(kRefreshPath) > 0, !limited);
    EXPECT_EQ(env.auth->get_access_token(), before.access);
    EXPECT_EQ(env.auth->get_refresh_token(), before.refresh);
    EXPECT_TRUE(env.app->events().empty());
    EXPECT_FALSE(ws_task.is_finished());
    EXPECT_FALSE(poll_task.is_finished());
  }
}

TEST(AuthorizedCall, ARefusedRenewalSignsOutOnceForCallsMeetingTheSameExpiry) {
  AuthEnv env(AuthEnv::Limiter::ample);
  env.attach_app();
  env.park_dummy_tasks();
  env.sign_in();
  env.fake.expire_refresh_tokens();
  const auto outcomes = three_rejected_calls(env);
  EXPECT_EQ(outcomes, std::vector<std::string>(3, "err 401 未登录"));
  EXPECT_EQ(env.count_requests(kRefreshPath), 1u);
  ASSERT_EQ(env.app->events().size(), 1u);
  EXPECT_EQ(env.app->events()[0].name, "force-logout");
  EXPECT_EQ(env.auth->get_access_token(), std::nullopt);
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
