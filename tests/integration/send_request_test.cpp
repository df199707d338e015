// Sending through the shared client against the fake backend: default headers on the wire, the
// rate limiter, requests HTTP would refuse, the cookie engine, and redaction of logged addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/authorized_call.hpp"
#include "auth/send.hpp"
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
using SendResult = tovi::Expected<tovi::http::HttpResponse, auth::ApiError>;

namespace {

constexpr std::string_view kErrors = "tovi_lib::auth::errors";

SendResult send(AuthEnv& env, tovi::http::HttpRequest request, std::string op = "sms_list") {
  return env.run([&env, request = std::move(request), op]() mutable -> rt::Task<SendResult> {
    co_return co_await auth::send_request(*env.auth, std::move(request), op);
  });
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(SendRequest, DefaultHeadersThenTheRequestsOwn) {
  AuthEnv env;
  auto r = send(env, yudao::build_tel_test_request(*env.auth, "138", "tok"), "tel_info_test");
  ASSERT_TRUE(r);
  auto requests = env.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [n, v] : requests[0].headers) names.push_back(lower(n));
  const std::vector<std::string> order{"accept",         "accept-language",  "cache-control",
                                       "pragma",         "referer",          "user-agent",
                                       "sec-ch-ua",      "sec-ch-ua-mobile", "sec-ch-ua-platform",
                                       "sec-fetch-dest", "sec-fetch-mode",   "sec-fetch-site",
                                       "authorization",  "tenant-id",        "content-type"};
  std::vector<std::string> ours;
  for (const auto& n : names)
    if (std::find(order.begin(), order.end(), n) != order.end()) ours.push_back(n);
  EXPECT_EQ(ours, order);
  EXPECT_EQ(requests[0].header("referer"), env.fake.base_url() + "/sms/info");
  EXPECT_EQ(requests[0].body, R"({"tel":"138"})");
}

TEST(SendRequest, TheSixthRequestIsRefusedAndNeverLeaves) {
  AuthEnv env;  // frozen limiter: all six fall in the same second
  LogCapture cap;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(send(env, yudao::build_dept_list_request(*env.auth, "t"))) << i;
  auto sixth = send(env, yudao::build_dept_list_request(*env.auth, "t"));
  ASSERT_FALSE(sixth);
  EXPECT_EQ(sixth.error(), (auth::ApiError{429, "操作过于频繁，请稍后再试"}));
  EXPECT_EQ(env.fake.requests().size(), 5u);
  EXPECT_TRUE(cap.messages().empty());
}

TEST(SendRequest, AHeaderBreakingTokenFailsWithoutSendingOrTakingAPermit) {
  AuthEnv env;
  LogCapture cap;
  env.auth->set_tokens("abc\r\nX-Injected: 1", "r");
  auto result = env.run([&env]() -> rt::Task<auth::CallResult<tovi::json::Value>> {
    auto& state = *env.auth;
    co_return co_await auth::call_with_auth_retry<tovi::json::Value>(
        state, "tel_info_bind_query",
        [&state](std::string_view token) { return yudao::build_tel_query_request(state, "138", token); });
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (auth::ApiError{-1, "网络请求失败，请稍后重试"}));
  EXPECT_TRUE(env.fake.requests().empty());
  auto fault =
      env.auth->client().check(yudao::build_tel_query_request(*env.auth, "138", "abc\r\nX-Injected: 1"));
  ASSERT_TRUE(fault);
  EXPECT_TRUE(
      cap.contains(Level::Warn, kErrors, "[auth] tel_info_bind_query request failed: " + fault->describe()));
  EXPECT_EQ(cap.messages().size(), 1u);
  // All five permits are still there.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(send(env, yudao::build_dept_list_request(*env.auth, "t"))) << i;
}

TEST(SendRequest, ATransportFailureIsLoggedWithItsAddress) {
  AuthEnv env;
  LogCapture cap;
  FakeBackend::Answer drop;
  drop.drop = true;
  env.fake.queue("GET", "/admin-api/system/dept/simple-list", drop);
  auto r = send(env, yudao::build_dept_list_request(*env.auth, "t"), "dept_list");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (auth::ApiError{-1, "网络请求失败，请稍后重试"}));
  auto warns = cap.messages(Level::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with(
      "[auth] dept_list request failed: http client error (kind: request, url: " + env.fake.base_url() +
      "/admin-api/system/dept/simple-list): "))
      << warns[0];
}

TEST(SendRequest, TheRenewalsRefreshTokenNeverReachesTheLog) {
  AuthEnv env;
  LogCapture cap;
  env.auth->set_tokens("a", "se+cr/et");
  FakeBackend::Answer drop;
  drop.drop = true;
  env.fake.queue("POST", "/admin-api/system/auth/refresh-token", drop);
  auto renewed = env.run([&env]() -> rt::Task<std::optional<std::string>> {
    co_return co_await auth::refresh_token(*env.auth);
  });
  EXPECT_EQ(renewed, std::nullopt);
  auto requests = env.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "refreshToken=se%2Bcr%2Fet");
  auto warns = cap.messages(Level::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with(
      "[auth] refresh_token request failed: http client error (kind: request, url: " + env.fake.base_url() +
      "/admin-api/system/auth/refresh-token?refreshToken=<redacted>): "))
      << warns[0];
  for (const auto& line : cap.lines()) EXPECT_EQ(line.line.find("se%2Bcr"), std::string::npos) << line.line;
  // A failed renewal changes no token by itself.
  EXPECT_EQ(env.auth->get_refresh_token(), "se+cr/et");
}

TEST(SendRequest, ACookieSetAtSignInGoesWithLaterRequestsAndToThePushHandshake) {
  AuthEnv env;
  FakeBackend::Answer login;
  login.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "SERVERID=abc123; Path=/"}};
  login.body = R"({"code":0,"data":{"userId":1,"accessToken":"a","refreshToken":"r"},"msg":""})";
  env.fake.queue("POST", "/admin-api/system/auth/login", login);
  auto signed_in = send(env, yudao::build_login_request(*env.auth, {"admin", "admin123"}), "login");
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->status, 200);
  auto decoded = auth::read_api_response<yudao::LoginResult>(std::move(*signed_in), "login");
  ASSERT_TRUE(decoded && decoded->data);
  EXPECT_EQ(decoded->data->access_token, "a");

  ASSERT_TRUE(send(env, yudao::build_dept_list_request(*env.auth, "a")));
  auto requests = env.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("cookie"), std::nullopt);
  EXPECT_EQ(requests[1].header("cookie"), "SERVERID=abc123");
  EXPECT_EQ(env.auth->cookie_header_for(env.auth->origin() + "/"), "SERVERID=abc123");
  EXPECT_EQ(env.auth->cookie_header_for(env.auth->ws_url()), "SERVERID=abc123");
  // Sign-out leaves the cookie store alone.
  env.auth->clear_tokens();
  EXPECT_EQ(env.auth->cookie_header_for(env.auth->origin() + "/"), "SERVERID=abc123");
}
