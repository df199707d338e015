// The core against a hostile or stalled backend, over real TLS: answers reset, stalled, trickled,
// garbled or oversized, redirects to the same origin, another origin and plain http, renewals that
// never reach the backend or are refused, three calls meeting one token expiry, a backend that never
// completes a connection. Each case checks what the operator would see: one envelope per call, the
// sign-in kept or ended, "force-logout" at most once, and no token or password in any log line.
// Cases about stalls run with limits shortened to fractions of a second; the others keep the
// production limits, so that a slow machine cannot change their outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "http/client.hpp"
#include "support/backend_command_test.hpp"
#include "support/log_capture.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using tovi::logging::Level;
using tovi::test::BackendCommandTest;
using tovi::test::CoreFixture;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;

namespace {

constexpr const char* kSmsPage = "/admin-api/sms/info/page";
constexpr const char* kLogin = "/admin-api/system/auth/login";
constexpr const char* kLogout = "/admin-api/system/auth/logout";
constexpr const char* kRefresh = "/admin-api/system/auth/refresh-token";
constexpr const char* kPassword = "admin123";
constexpr const char* kAdmin = R"({"username":"admin","password":"admin123"})";
constexpr const char* kNetworkFailed = R"({"code":-1,"data":null,"msg":"网络请求失败，请稍后重试"})";
constexpr const char* kBadResponse = R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})";
constexpr const char* kSignedOut = R"({"code":401,"data":null,"msg":"未登录"})";
constexpr const char* kOkNull = R"({"code":0,"data":null,"msg":"ok"})";
// A page no backend of ours would send: taking it means a foreign answer was believed.
constexpr const char* kForeignPage = R"({"code":0,"data":{"list":[],"total":424242},"msg":"foreign"})";

class FaultSuite : public BackendCommandTest {
 public:
  using BackendCommandTest::fake;

  void fault(const char* method, const char* path, const char* kind, json extra = json::object()) {
    extra["method"] = method;
    extra["path"] = path;
    extra["kind"] = kind;
    fake().control("POST", "/fault", extra);
  }
  void answer(const char* method, const char* path, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    fake().queue(method, path, {.status = status, .headers = std::move(headers), .body = std::move(body)});
  }
  void redirect(const char* method, const char* path, int status, const std::string& location) {
    answer(method, path, status, "", {{"Location", location}, {"Content-Length", "0"}});
  }
  std::string plain_origin() {
    return "http://127.0.0.1:" + std::to_string(faults()["plainPort"].get<int>());
  }
  std::string other_origin() { return "https://localhost:" + std::to_string(fake().port()); }
  json faults() { return fake().control("GET", "/faults"); }

  struct Case {
    const char* name;
    std::function<void(FaultSuite&)> setup;
    const char* answer;
    const char* warning = nullptr;  // a part of a warn line the case must leave, when given
  };

 protected:
  std::string call_text(const char* command, const char* args = "{}") {
    auto outcome = core().call(command, args, 15s);
    EXPECT_EQ(outcome.kind, tovi::test::CallOutcome::Kind::answered) << command << ": " << outcome.text;
    return outcome.text;
  }
  std::string sms_list() { return call_text("sms_list", R"({"query":{}})"); }
  // What the SMS list view starts at once when it is shown: the list and the two lookups.
  std::vector<std::string> sms_list_view_calls() {
    auto list = std::async(std::launch::async, [&] { return sms_list(); });
    auto depts = std::async(std::launch::async, [&] { return call_text("lookup_dept_list"); });
    auto dicts = std::async(std::launch::async,
                            [&] { return call_text("lookup_dict_data", R"({"dictType":"sms_type"})"); });
    return {list.get(), depts.get(), dicts.get()};
  }

  // No line of the log holds any of `secrets`.
  static void expect_no_secrets(const LogCapture& cap, const std::vector<std::string>& secrets) {
    for (const auto& line : cap.lines())
      for (const auto& secret : secrets)
        EXPECT_EQ(line.line.find(secret), std::string::npos) << "secret " << secret << " in: " << line.line;
  }
  static bool warned(const LogCapture& cap, std::string_view part) {
    for (const auto& w : cap.messages(Level::Warn))
      if (w.find(part) != std::string::npos) return true;
    return false;
  }

  // The SMS list under each fault: its envelope, the sign-in kept, nothing sent where a redirect
  // pointed, no flood and no secret in the log.
  void run_list_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      fake().reset();
      const auto tokens = sign_in_directly();
      LogCapture cap;
      c.setup(*this);
      EXPECT_EQ(sms_list(), c.answer);
      EXPECT_EQ(core().auth().get_access_token(), tokens.access);
      EXPECT_EQ(core().event_count("force-logout"), 0u);
      if (c.warning)
        EXPECT_TRUE(warned(cap, c.warning))
            << c.warning << " not in " << testing::PrintToString(cap.messages(Level::Warn));
      for (const auto& w : cap.messages(Level::Warn)) EXPECT_LT(w.size(), 4096u) << "a flood in the log";
      EXPECT_TRUE(requests_to("/foreign/page").empty());
      EXPECT_TRUE(faults()["plain"].empty()) << faults()["plain"].dump();
      expect_no_secrets(cap, {tokens.access, tokens.refresh});
    }
  }

  // Sign-in under each fault: the envelope, no sign-in, and the password nowhere else.
  void run_sign_in_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      fake().reset();
      LogCapture cap;
      c.setup(*this);
      EXPECT_EQ(call_text("sms_login", kAdmin), c.answer);
      EXPECT_FALSE(core().auth().get_access_token());
      EXPECT_TRUE(faults()["plain"].empty()) << faults()["plain"].dump();
      EXPECT_TRUE(requests_to("/elsewhere/login").empty());
      if (c.warning) EXPECT_TRUE(warned(cap, c.warning)) << testing::PrintToString(cap.messages(Level::Warn));
      expect_no_secrets(cap, {kPassword, "login-access-secret", "login-refresh-secret"});
    }
  }

  struct RenewalCase {
    const char* name;
    std::function<void(FaultSuite&)> setup;
    const char* answer;
    bool signed_out;
  };
  // An expired access token whose renewal meets each fault: the call's envelope, and the sign-in
  // ended (and the page told once) only when the backend refused the renewal.
  void run_renewal_cases(const std::vector<RenewalCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      fake().reset();
      const auto events_before = core().event_count("force-logout");
      auto tokens = sign_in_directly();
      fake().expire_access_tokens();
      LogCapture cap;
      c.setup(*this);
      EXPECT_EQ(sms_list(), c.answer);
      EXPECT_EQ(core().auth().get_access_token().has_value(), !c.signed_out);
      EXPECT_EQ(core().event_count("force-logout") - events_before, c.signed_out ? 1u : 0u);
      expect_no_secrets(cap,
                        {tokens.access, tokens.refresh, "renewed-access-secret", "renewed-refresh-secret"});
    }
  }
};

using Case = FaultSuite::Case;

// Stalls end at limits of a fraction of a second.
class StalledBackend : public FaultSuite {
 protected:
  void adjust(CoreFixture::Options& options) override {
    options.limits.connect = 500ms;
    options.limits.stall = 500ms;
    options.limits.request = 2000ms;
    options.logout_limit = 1000ms;
  }
};

TEST_F(FaultSuite, BrokenAnswersToAListCallFailAndKeepTheSignIn) {
  run_list_cases({
      // libcurl sends once more on a fresh connection when a reused one dies unanswered.
      {"reset before the answer",
       [](FaultSuite& t) {
         t.fault("GET", kSmsPage, "reset-before", {{"times", 2}});
       },
       kNetworkFailed, "[auth] sms_list request failed: "},
      // The answer had begun: what came is unreadable.
      {"reset during the body", [](FaultSuite& t) { t.fault("GET", kSmsPage, "reset-during"); }, kBadResponse,
       "[auth] sms_list: read body request failed: "},
      {"garbage instead of HTTP", [](FaultSuite& t) { t.fault("GET", kSmsPage, "garbage"); }, kNetworkFailed,
       "[auth] sms_list request failed: "},
      {"an oversized body",
       [](FaultSuite& t) {
         t.fault("GET", kSmsPage, "oversize", {{"bytes", 4 << 20}});
       },
       kBadResponse, "[auth] sms_list parse response failed: "},
      {"a redirect to another origin",
       [](FaultSuite& t) {
         t.answer("GET", "/foreign/page", 200, kForeignPage);
         t.redirect("GET", kSmsPage, 302, t.other_origin() + "/foreign/page");
       },
       kNetworkFailed, "refused: another origin"},
      {"a redirect to plain http",
       [](FaultSuite& t) { t.redirect("GET", kSmsPage, 302, t.plain_origin() + kSmsPage); }, kNetworkFailed,
       "refused: not https"},
  });
}

TEST_F(StalledBackend, StalledAnswersToAListCallFailAndKeepTheSignIn) {
  run_list_cases({
      {"stalled before the answer", [](FaultSuite& t) { t.fault("GET", kSmsPage, "stall"); }, kNetworkFailed,
       "[auth] sms_list request failed: "},
      {"stalled in the body", [](FaultSuite& t) { t.fault("GET", kSmsPage, "stall-body"); }, kNetworkFailed,
       "[auth] sms_list request failed: "},
      {"trickled a byte every 50 ms",
       [](FaultSuite& t) {
         t.fault("GET", kSmsPage, "trickle", {{"intervalMs", 50}, {"body", std::string(400, ' ') + "{}"}});
       },
       kNetworkFailed, "(curl code 28)"},
  });
}

// What passes the client's bound is refused while it arrives, announced or not: the backend never
// gets to hand the connection the whole answer.
TEST_F(FaultSuite, AnAnswerPastTheSizeBoundIsRefusedBeforeItIsReadWhole) {
  const std::uint64_t bytes = 4 * tovi::http::kMaxAnswerBytes;
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with a Content-Length" : "chunked");
    fake().reset();
    const auto tokens = sign_in_directly();
    LogCapture cap;
    fault("GET", kSmsPage, "oversize", {{"bytes", bytes}, {"length", announced}});
    EXPECT_EQ(sms_list(), kBadResponse);
    EXPECT_TRUE(warned(cap, "[auth] sms_list: read body request failed: http client error (kind: oversize"))
        << testing::PrintToString(cap.messages(Level::Warn));
    const json begun = faults()["oversize"];
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_FALSE(begun[0]["finished"].get<bool>());
    EXPECT_LT(begun[0]["sent"].get<std::uint64_t>(), begun[0]["bytes"].get<std::uint64_t>());
    EXPECT_EQ(core().auth().get_access_token(), tokens.access);
    EXPECT_EQ(core().event_count("force-logout"), 0u);
  }
}

TEST_F(FaultSuite, ASameOriginRedirectIsFollowed) {
  sign_in_directly();
  redirect("GET", kSmsPage, 302, std::string(kSmsPage) + "?pageSize=3&pageNo=1");
  auto page = json::parse(sms_list());
  EXPECT_EQ(page["code"], 0);
  EXPECT_EQ(page["data"]["list"].size(), 3u);
  // The second request went to the same backend, with the tenant header and the token.
  auto sent = requests_to(kSmsPage);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].query, "pageSize=3&pageNo=1");
  EXPECT_TRUE(sent[1].header("authorization").has_value());
  EXPECT_TRUE(sent[1].header("tenant-id").has_value());
}

TEST_F(FaultSuite, SignInNeverCarriesThePasswordElsewhere) {
  run_sign_in_cases({
      {"307 to plain http", [](FaultSuite& t) { t.redirect("POST", kLogin, 307, t.plain_origin() + kLogin); },
       kNetworkFailed, "refused: not https"},
      {"308 to another origin",
       [](FaultSuite& t) { t.redirect("POST", kLogin, 308, t.other_origin() + "/elsewhere/login"); },
       kNetworkFailed, "refused: another origin"},
      {"tokens in an answer that does not decode",
       [](FaultSuite& t) {
         t.answer(
             "POST", kLogin, 200,
             R"({"code":0,"data":{"accessToken":"login-access-secret","refreshToken":"login-refresh-secret",)"
             R"("userId":"1"},"msg":""})");
       },
       kBadResponse, "[auth] login parse response failed: "},
  });
  // A sign-in moved within the backend still works.
  fake().reset();
  redirect("POST", kLogin, 307, kLogin);
  EXPECT_EQ(json::parse(call_text("sms_login", kAdmin))["code"], 0);
  EXPECT_EQ(requests_to(kLogin).size(), 2u);
}

TEST_F(StalledBackend, AStalledSignInFails) {
  run_sign_in_cases({{"stalled", [](FaultSuite& t) { t.fault("POST", kLogin, "stall"); }, kNetworkFailed}});
}

TEST_F(StalledBackend, SignOutCompletesLocallyWhateverTheBackendDoes) {
  const std::vector<Case> cases{
      {"stalled", [](FaultSuite& t) { t.fault("POST", kLogout, "stall"); }, kOkNull},
      {"trickled",
       [](FaultSuite& t) {
         t.fault("POST", kLogout, "trickle", {{"intervalMs", 100}});
       },
       kOkNull},
      {"reset",
       [](FaultSuite& t) {
         t.fault("POST", kLogout, "reset-before", {{"times", 2}});
       },
       kOkNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    auto tokens = sign_in_directly();
    LogCapture cap;
    c.setup(*this);
    EXPECT_EQ(call_text("sms_logout"), c.answer);
    EXPECT_FALSE(core().auth().get_access_token());
    EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::command::sms",
                             "[auth] logout backend call failed: 网络请求失败，请稍后重试"))
        << testing::PrintToString(cap.messages());
    expect_no_secrets(cap, {tokens.access, tokens.refresh});
  }
}

TEST_F(FaultSuite, RenewalFaultsFailTheCallOrEndTheSignInOnce) {
  run_renewal_cases({
      {"reset",
       [](FaultSuite& t) {
         t.fault("POST", kRefresh, "reset-before", {{"times", 2}});
       },
       kNetworkFailed, false},
      {"cut off", [](FaultSuite& t) { t.fault("POST", kRefresh, "reset-during"); }, kNetworkFailed, false},
      {"refused by the backend", [](FaultSuite& t) { t.fake().expire_refresh_tokens(); }, kSignedOut, true},
      {"an error page", [](FaultSuite& t) { t.answer("POST", kRefresh, 502, "<html>bad gateway</html>"); },
       kSignedOut, true},
      {"tokens without a user",
       [](FaultSuite& t) {
         t.answer("POST", kRefresh, 200,
                  R"({"code":0,"data":{"accessToken":"renewed-access-secret","refreshToken":)"
                  R"("renewed-refresh-secret"},"msg":""})");
       },
       kSignedOut, true},
  });
}

TEST_F(StalledBackend, AStalledRenewalFailsTheCallAndKeepsTheSignIn) {
  run_renewal_cases(
      {{"stalled", [](FaultSuite& t) { t.fault("POST", kRefresh, "stall"); }, kNetworkFailed, false}});
}

// The SMS list view starts three calls at once; the access token has just expired.
TEST_F(FaultSuite, ThreeCallsAtATokenExpiryRenewOnceAndKeepTheSignIn) {
  auto tokens = sign_in_directly();
  fake().expire_access_tokens();
  for (const auto& answer : sms_list_view_calls()) EXPECT_EQ(json::parse(answer)["code"], 0);
  EXPECT_EQ(requests_to(kRefresh).size(), 1u);
  EXPECT_EQ(core().event_count("force-logout"), 0u);
  ASSERT_TRUE(core().auth().get_access_token());
  EXPECT_NE(*core().auth().get_access_token(), tokens.access);
}

TEST_F(FaultSuite, ThreeCallsAtAnEndedSignInTellThePageOnce) {
  sign_in_directly();
  fake().expire_access_tokens();
  fake().expire_refresh_tokens();
  for (const auto& answer : sms_list_view_calls()) EXPECT_EQ(answer, kSignedOut);
  EXPECT_EQ(requests_to(kRefresh).size(), 1u);
  EXPECT_EQ(core().event_count("force-logout"), 1u);
  EXPECT_FALSE(core().auth().get_access_token());
}

// A backend address where something accepts connections and never speaks, not even TLS.
class SilentHost : public StalledBackend {
 protected:
  void adjust(CoreFixture::Options& options) override {
    StalledBackend::adjust(options);
    options.api_base = "https://127.0.0.1:" + std::to_string(faults()["blackholePort"].get<int>());
  }
};

TEST_F(SilentHost, CallsFailAndSignOutCompletes) {
  core().auth().set_tokens("silent-host-access", "silent-host-refresh");
  LogCapture cap;
  EXPECT_EQ(sms_list(), kNetworkFailed);
  EXPECT_EQ(call_text("sms_login", kAdmin), kNetworkFailed);
  EXPECT_EQ(call_text("sms_logout"), kOkNull);
  EXPECT_FALSE(core().auth().get_access_token());
  EXPECT_GE(faults()["blackholeAccepted"].get<int>(), 1);
  expect_no_secrets(cap, {"silent-host-access", "silent-host-refresh", kPassword});
}

}  // namespace
