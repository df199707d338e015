// Sign-in, sign-out and the notice switch against the fake backend: tokens stored, both background
// tasks started and stopped, failed sign-ins changing nothing, overlapping sign-ins leaving one of each.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "support/backend_command_test.hpp"
#include "support/log_capture.hpp"

using tovi::logging::Level;
using tovi::test::BackendCommandTest;
using tovi::test::CallOutcome;
using tovi::test::FakeBackend;
using Kind = CallOutcome::Kind;

namespace {

constexpr const char* kLogin = "/admin-api/system/auth/login";
constexpr const char* kLogout = "/admin-api/system/auth/logout";
constexpr const char* kUnread = "/admin-api/system/notify-message/get-unread-count";
constexpr const char* kAdmin = R"({"username":"admin","password":"admin123"})";

class SignInCommands : public BackendCommandTest {
 protected:
  nlohmann::json sign_in(const char* args = kAdmin) {
    auto outcome = core().call("sms_login", args);
    EXPECT_EQ(outcome.kind, Kind::answered) << outcome.text;
    return outcome.kind == Kind::answered ? outcome.answer() : nlohmann::json();
  }
  int open_sockets() { return fake().ws_state()["open"].get<int>(); }
  // Accepted upgrades whose address carries this access token.
  int accepted_with(const std::string& token) {
    int n = 0;
    auto state = fake().ws_state();
    for (const auto& c : state["connections"]) {
      if (c.value("accepted", false) &&
          c["url"].get<std::string>().find("token=" + token) != std::string::npos)
        ++n;
    }
    return n;
  }
};

TEST_F(SignInCommands, SignInStoresTokensAndStartsPushServiceAndPoll) {
  // The switch was on before: a sign-in starts with it off.
  ASSERT_EQ(core().call("sms_set_notice", R"({"enabled":true})").kind, Kind::answered);

  auto answer = sign_in();
  ASSERT_EQ(answer["code"], 0);
  EXPECT_EQ(answer["msg"], "ok");
  const auto& data = answer["data"];
  EXPECT_EQ(data["userId"], 1);
  auto access = data["accessToken"].get<std::string>();
  auto refresh = data["refreshToken"].get<std::string>();
  EXPECT_EQ(core().auth().get_access_token(), access);
  EXPECT_EQ(core().auth().get_refresh_token(), refresh);
  // The page gets the record's three declared fields only.
  EXPECT_EQ(data.size(), 3u);

  auto logins = requests_to(kLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].body, kAdmin);
  EXPECT_EQ(logins[0].header("tenant-id"), "409");
  EXPECT_FALSE(logins[0].header("Authorization"));

  EXPECT_TRUE(wait_until([&] { return open_sockets() == 1 && accepted_with(access) == 1; }));
  EXPECT_TRUE(wait_until([&] {
    auto polls = requests_to(kUnread);
    return !polls.empty() && polls.back().header("Authorization") == "Bearer " + access;
  }));
  EXPECT_EQ(core().call("sms_get_notice").text, R"({"code":0,"data":false,"msg":"ok"})");
  EXPECT_EQ(core().call("sms_session").text, R"({"code":0,"data":true,"msg":"ok"})");
}

TEST_F(SignInCommands, SignInSendsTextsUnchanged) {
  auto outcome = core().call("sms_login", R"({"username":" admin ","password":""})");
  EXPECT_EQ(outcome.text, R"({"code":-1,"data":null,"msg":"登录失败，请检查账号密码"})");
  auto logins = requests_to(kLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].body, R"({"username":" admin ","password":""})");
}

struct FailedSignIn {
  const char* name;
  FakeBackend::Answer answer;
  bool rate_limited;
  const char* expected;
};

TEST_F(SignInCommands, FailedSignInChangesNothing) {
  auto first = sign_in();
  auto access = first["data"]["accessToken"].get<std::string>();
  auto refresh = first["data"]["refreshToken"].get<std::string>();
  ASSERT_TRUE(wait_until([&] { return open_sockets() == 1; }));
  auto connections_before = fake().ws_state()["connections"].size();

  const std::vector<FailedSignIn> cases = {
      {"wrong password", {}, false, R"({"code":-1,"data":null,"msg":"登录失败，请检查账号密码"})"},
      {"http 401 with code 401",
       {401, {}, R"({"code":401,"data":null,"msg":"账号未登录"})"},
       false,
       R"({"code":-1,"data":null,"msg":"登录失败，请检查账号密码"})"},
      {"code 0 without data",
       {200, {}, R"({"code":0,"data":null,"msg":""})"},
       false,
       R"({"code":-1,"data":null,"msg":"登录返回数据为空"})"},
      {"unreadable",
       {200, {}, "<html>busy</html>"},
       false,
       R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})"},
      {"token of the wrong type",
       {200, {}, R"({"code":0,"data":{"accessToken":1,"refreshToken":"r","userId":1},"msg":""})"},
       false,
       R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})"},
      {"connection dropped", dropped(), false, R"({"code":-1,"data":null,"msg":"网络请求失败，请稍后重试"})"},
      {"rate limited", {}, true, R"({"code":429,"data":null,"msg":"操作过于频繁，请稍后再试"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool scripted = !c.answer.body.empty() || c.answer.drop || c.answer.status != 200;
    if (scripted) fake().queue("POST", kLogin, c.answer);
    if (c.rate_limited) exhaust_rate_limit();
    const char* args = scripted || c.rate_limited ? kAdmin : R"({"username":"admin","password":"wrong"})";
    tovi::test::LogCapture cap;
    EXPECT_EQ(core().call("sms_login", args).text, c.expected);
    core().clock().freeze(false);

    EXPECT_EQ(core().auth().get_access_token(), access);
    EXPECT_EQ(core().auth().get_refresh_token(), refresh);
    if (std::string(c.name) == "wrong password") {
      EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::auth::errors",
                               "[auth] login biz error: code=1002000000, msg=登录失败，账号密码不正确"))
          << testing::PrintToString(cap.messages());
    }
  }
  // The push service kept its one connection: no restart, no forced sign-out.
  EXPECT_EQ(open_sockets(), 1);
  EXPECT_EQ(fake().ws_state()["connections"].size(), connections_before);
  EXPECT_EQ(core().event_count("force-logout"), 0u);
}

TEST_F(SignInCommands, OverlappingSignInsLeaveOnePushTaskAndOnePollWithTheLastTokens) {
  constexpr int kSignIns = 4;
  std::vector<std::future<CallOutcome>> calls;
  for (int i = 0; i < kSignIns; ++i) {
    const char* args = i % 2 ? R"({"username":"operator","password":"operator123"})" : kAdmin;
    calls.push_back(std::async(std::launch::async, [this, args] { return core().call("sms_login", args); }));
  }
  std::set<std::pair<std::string, std::string>> issued;
  for (auto& f : calls) {
    auto answer = f.get().answer();
    ASSERT_EQ(answer["code"], 0);
    issued.emplace(answer["data"]["accessToken"], answer["data"]["refreshToken"]);
  }
  ASSERT_EQ(issued.size(), static_cast<std::size_t>(kSignIns));
  // Both slots hold the pair of one and the same sign-in.
  auto held = std::make_pair(*core().auth().get_access_token(), *core().auth().get_refresh_token());
  EXPECT_TRUE(issued.count(held)) << held.first;

  // One socket stays open, and the push service that holds it connected with the stored token.
  EXPECT_TRUE(wait_until([&] { return open_sockets() == 1 && accepted_with(held.first) >= 1; }));
  // Sockets of the replaced loops close as those loops end; none may stay or reappear.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(wait_until([&] { return open_sockets() == 1; }));
  EXPECT_EQ(fake().push("hello"), 1);

  // Exactly one poll is left: a new sign-in replaces it, and after that one answers again the
  // poll's requests carry only the newest token.
  auto last = sign_in();
  auto newest = last["data"]["accessToken"].get<std::string>();
  EXPECT_TRUE(wait_until([&] { return open_sockets() == 1 && accepted_with(newest) == 1; }));
  EXPECT_TRUE(wait_until([&] {
    auto polls = requests_to(kUnread);
    return !polls.empty() && polls.back().header("Authorization") == "Bearer " + newest;
  }));
}

TEST_F(SignInCommands, SignOutTellsBackendForgetsTokensAndStopsBothTasks) {
  auto answer = sign_in();
  auto access = answer["data"]["accessToken"].get<std::string>();
  ASSERT_TRUE(wait_until([&] { return open_sockets() == 1; }));
  ASSERT_EQ(core().call("sms_set_notice", R"({"enabled":true})").kind, Kind::answered);

  EXPECT_EQ(core().call("sms_logout").text, R"({"code":0,"data":null,"msg":"ok"})");
  auto logouts = requests_to(kLogout);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].header("Authorization"), "Bearer " + access);
  EXPECT_EQ(logouts[0].header("tenant-id"), "409");
  EXPECT_EQ(logouts[0].body, "");
  EXPECT_FALSE(core().auth().get_access_token());
  EXPECT_FALSE(core().auth().get_refresh_token());
  EXPECT_TRUE(wait_until([&] { return open_sockets() == 0; }));
  EXPECT_EQ(core().call("sms_get_notice").text, R"({"code":0,"data":false,"msg":"ok"})");
  EXPECT_EQ(core().call("sms_session").text, R"({"code":0,"data":false,"msg":"ok"})");

  // Signed out already: no request and no log line.
  tovi::test::LogCapture cap;
  EXPECT_EQ(core().call("sms_logout").text, R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(requests_to(kLogout).size(), 1u);
  EXPECT_TRUE(cap.messages(Level::Warn).empty());
}

TEST_F(SignInCommands, SignOutCompletesLocallyWhateverTheBackendSays) {
  struct Case {
    const char* name;
    FakeBackend::Answer answer;
    const char* logged;
  };
  const std::vector<Case> cases = {
      // The backend's own success answer: nothing to report.
      {"data true", {200, {}, R"({"code":0,"data":true,"msg":""})"}, nullptr},
      {"unreadable", {200, {}, "<html>bad gateway</html>"}, "服务响应异常，请稍后重试"},
      {"refused", {200, {}, R"({"code":500,"data":null,"msg":"系统异常"})"}, "登出失败"},
      {"unreachable", dropped(), "网络请求失败，请稍后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in_directly();
    fake().queue("POST", kLogout, c.answer);
    tovi::test::LogCapture cap;
    EXPECT_EQ(core().call("sms_logout").text, R"({"code":0,"data":null,"msg":"ok"})");
    if (c.logged) {
      EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::command::sms",
                               std::string("[auth] logout backend call failed: ") + c.logged))
          << testing::PrintToString(cap.messages());
    } else {
      EXPECT_TRUE(cap.messages(Level::Warn).empty()) << testing::PrintToString(cap.messages());
    }
    EXPECT_FALSE(core().auth().get_access_token());
  }
}

TEST_F(SignInCommands, NoticeSwitchReachesTheRunningPushService) {
  sign_in();
  // The first ping follows the loop's read of the notice flag: from then on a switch reaches the
  // server once (before it, the re-subscription after connecting may add a second open text).
  ASSERT_TRUE(wait_until([&] {
    auto state = fake().ws_state();
    for (const auto& r : state["received"])
      if (r["kind"] == "ping") return true;
    return false;
  }));
  EXPECT_EQ(core().call("sms_set_notice", R"({"enabled":true})").text,
            R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(core().call("sms_set_notice", R"({"enabled":true})").text,
            R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(core().call("sms_set_notice", R"({"enabled":false})").text,
            R"({"code":0,"data":null,"msg":"ok"})");
  auto texts = [&] {
    std::vector<std::string> out;
    auto state = fake().ws_state();
    for (const auto& r : state["received"]) {
      if (r["kind"] == "text") out.push_back(r["data"]);
    }
    return out;
  };
  EXPECT_TRUE(wait_until([&] { return texts().size() >= 3; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"type":"SMS_LIST_NOTICE_OPEN"})",
                                               R"({"type":"SMS_LIST_NOTICE_OPEN"})",
                                               R"({"type":"SMS_LIST_NOTICE_CLOSE"})"}));
  EXPECT_EQ(core().call("sms_get_notice").text, R"({"code":0,"data":false,"msg":"ok"})");
}

}  // namespace
