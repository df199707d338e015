// tovi-harness against a backend that stalls and leaks, and calls meeting a token expiry together
// under the real rate limiter: every call is answered and the harness ends at the end of its input, and
// the log folder it leaves holds no token and no password, at the most verbose level as at the default
// one, and is readable by the operator alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"
#include "support/fake_backend.hpp"
#include "support/log_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_program.hpp"

using namespace std::chrono_literals;
using tovi::test::ChildProcess;
using tovi::test::FakeBackend;
using tovi::test::TestProgram;
using json = nlohmann::json;

namespace {

constexpr const char* kRefresh = "/admin-api/system/auth/refresh-token";
constexpr const char* kLogin = "/admin-api/system/auth/login";
constexpr const char* kUnreadCount = "/admin-api/system/notify-message/get-unread-count";

class HarnessFaults : public ::testing::Test {
 protected:
  static FakeBackend& fake() { return FakeBackend::shared(); }

  // `limits` as NAME=MS for --limit.
  void start(const std::vector<std::string>& limits = {}) {
    fake().reset();
    answers_.clear();
    const auto& harness = TestProgram::harness();
    std::vector<std::string> argv{"--api-base", fake().base_url(),
                                  "--ca-file",  harness.path(fake().ca_file()),
                                  "--data-dir", harness.path(data_dir_.path())};
    for (const auto& l : limits) {
      argv.push_back("--limit");
      argv.push_back(l);
    }
    harness_ = std::make_unique<ChildProcess>(harness.argv(argv));
  }

  // The answer to `id`; answers to other calls read on the way are kept for their own turn.
  json answer_of(int id, std::chrono::milliseconds timeout = 15s) {
    if (auto kept = answers_.find(id); kept != answers_.end()) return kept->second;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto line = harness_->read_line(left);
      if (!line) break;
      auto parsed = json::parse(*line);
      if (parsed.value("event", "") == "force-logout") ++force_logouts_;
      if (!parsed.contains("id")) continue;
      if (parsed["id"] == id) return parsed["answer"];
      answers_[parsed["id"].get<int>()] = parsed["answer"];
    }
    ADD_FAILURE() << "no answer to " << id;
    return json();
  }
  json call(int id, const std::string& cmd, const json& args = json::object()) {
    harness_->write_line(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return answer_of(id);
  }
  json sign_in(int id) { return call(id, "sms_login", {{"username", "admin"}, {"password", "admin123"}}); }

  void queue(const char* method, const char* path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    fake().queue(method, path, {.status = status, .headers = std::move(headers), .body = std::move(body)});
  }

  std::string log_folder_text() { return tovi::test::log_folder_text(data_dir_.path()); }
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(20ms);
    return done();
  }
  static bool requested(std::string_view path) {
    for (const auto& r : fake().requests())
      if (r.path == path) return true;
    return false;
  }
  // Signed in, the push service connected and the poll's first request made: the background tasks
  // send nothing for a while.
  static bool background_settled() { return requested(kUnreadCount) && fake().ws_state()["open"] == 1; }
  // No backend request for over a second: the client's rate limiter is full again.
  static bool backend_quiet() {
    const json quiet = fake().control("GET", "/quiet");
    return quiet["idleMs"].is_null() || quiet["idleMs"].get<int>() >= 1100;
  }
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  tovi::test::TempDir data_dir_;
  std::unique_ptr<ChildProcess> harness_;
  int force_logouts_ = 0;
  std::map<int, json> answers_;
};

TEST_F(HarnessFaults, AStalledBackendCannotKeepCallsOrTheHarnessWaiting) {
  // Short, yet long enough for an answering backend on a loaded machine.
  start({"connect=3000", "stall=1500", "request=5000", "logout=2000"});
  ASSERT_EQ(sign_in(1)["code"], 0);
  for (const char* path : {"/admin-api/sms/info/page", "/admin-api/system/auth/logout"}) {
    const char* method = std::string_view(path).ends_with("logout") ? "POST" : "GET";
    fake().control("POST", "/fault", {{"method", method}, {"path", path}, {"kind", "stall"}});
  }
  harness_->write_line(R"({"id":2,"cmd":"sms_list","args":{"query":{}}})");
  harness_->write_line(R"({"id":3,"cmd":"sms_logout"})");
  harness_->close_stdin();
  EXPECT_EQ(answer_of(2), json::parse(R"({"code":-1,"data":null,"msg":"网络请求失败，请稍后重试"})"));
  EXPECT_EQ(answer_of(3), json::parse(R"({"code":0,"data":null,"msg":"ok"})"));
  EXPECT_EQ(harness_->wait(15s), 0);
}

// The SMS list view starts three calls at once just as the access token expires. With the renewal
// and the three repeats that makes seven requests, more than the client's five a second: those the
// expiry caused wait for the next permits, the operator having done nothing too often.
TEST_F(HarnessFaults, ThreeCallsAtATokenExpiryAllSucceedWithinTheRateLimit) {
  start();
  ASSERT_EQ(sign_in(1)["code"], 0);
  ASSERT_TRUE(wait_until(background_settled));
  ASSERT_TRUE(wait_until(backend_quiet));
  // The view's three calls leave together; the harness reads them one by one, so on a loaded machine
  // the renewal and its repeats could otherwise take the permits before the third call is read. The
  // backend holds the renewal until the three first attempts are in.
  fake().control("POST", "/fault", {{"method", "POST"}, {"path", kRefresh}, {"kind", "hold"}});
  fake().expire_access_tokens();
  harness_->write_line(R"({"id":2,"cmd":"sms_list","args":{"query":{}}})");
  harness_->write_line(R"({"id":3,"cmd":"lookup_dept_list"})");
  harness_->write_line(R"({"id":4,"cmd":"lookup_dict_data","args":{"dictType":"sms_type"}})");
  ASSERT_TRUE(wait_until([] {
    return requested("/admin-api/sms/info/page") && requested("/admin-api/system/dept/simple-list") &&
           requested("/admin-api/system/dict-data/simple-list") &&
           fake().control("GET", "/faults")["held"] == 1;
  }));
  EXPECT_EQ(fake().control("POST", "/fault/release")["released"], 1);
  for (int id : {2, 3, 4}) {
    const json answer = answer_of(id);
    EXPECT_EQ(answer["code"], 0) << "call " << id << ": " << answer.dump();
  }
  // One renewal for the one expiry, and the sign-in kept.
  int renewals = 0;
  for (const auto& r : fake().requests()) renewals += r.path == kRefresh;
  EXPECT_EQ(renewals, 1);
  harness_->close_stdin();
  EXPECT_EQ(harness_->wait(15s), 0);
  EXPECT_EQ(force_logouts_, 0);
}

TEST_F(HarnessFaults, NoTokenOrPasswordReachesTheLogFolder) {
  std::vector<std::string> secrets{"admin123", "leaked-login-access", "leaked-login-refresh",
                                   "leaked-renewal-access", "leaked-renewal-refresh"};
  // One harness per step keeps each within the client's five requests a second.
  for (const char* level : {"info", "trace"}) {
    SCOPED_TRACE(level);
    tovi::test::ScopedEnv env("TOVI_LOG", std::string(level));

    start();
    // A sign-in answer that carries tokens and still does not decode.
    queue("POST", kLogin, 200,
          R"({"code":0,"data":{"accessToken":"leaked-login-access","refreshToken":"leaked-login-refresh",)"
          R"("userId":"7"},"msg":""})");
    EXPECT_EQ(sign_in(1)["code"], -1);
    // A sign-in redirected to plain http.
    const auto plain = fake().control("GET", "/faults")["plainPort"].get<int>();
    queue("POST", kLogin, 307, "", {{"Location", "http://127.0.0.1:" + std::to_string(plain) + kLogin}});
    EXPECT_EQ(sign_in(2)["code"], -1);
    EXPECT_TRUE(fake().control("GET", "/faults")["plain"].empty());
    harness_->close_stdin();
    EXPECT_EQ(harness_->wait(15s), 0);

    // Signed in; then a renewal answer that carries tokens and does not decode ends the sign-in.
    start();
    auto login = sign_in(1);
    ASSERT_EQ(login["code"], 0);
    secrets.push_back(login["data"]["accessToken"]);
    secrets.push_back(login["data"]["refreshToken"]);
    ASSERT_TRUE(wait_until(background_settled));
    queue(
        "POST", kRefresh, 200,
        R"({"code":0,"data":{"accessToken":"leaked-renewal-access","refreshToken":"leaked-renewal-refresh"},)"
        R"("msg":""})");
    fake().expire_access_tokens();
    EXPECT_EQ(call(2, "sms_list", {{"query", json::object()}})["code"], 401);
    harness_->close_stdin();
    EXPECT_EQ(harness_->wait(15s), 0);
  }
  const auto text = log_folder_text();
  EXPECT_NE(text.find("application started"), std::string::npos);
  EXPECT_NE(text.find("[auth] refresh_token parse response failed: "), std::string::npos);
  EXPECT_NE(text.find("[auth] login parse response failed: "), std::string::npos);
  for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(HarnessFaults, TheLogFolderIsTheOperatorsAlone) {
  if (TestProgram::under_wine()) {
    GTEST_SKIP() << "on Windows the data folder lies in the user's own profile, closed to others by the "
                    "profile's permissions; Wine keeps Unix modes of its own that say nothing of them";
  }
  // A folder and a log left readable by others by an earlier version are closed to them.
  std::filesystem::permissions(data_dir_.path(), std::filesystem::perms(0755));
  std::filesystem::create_directories(data_dir_ / "logs");
  std::filesystem::permissions(data_dir_ / "logs", std::filesystem::perms(0755));
  std::ofstream(data_dir_ / "logs" / "tovi_rCURRENT.log") << "";
  std::filesystem::permissions(data_dir_ / "logs" / "tovi_rCURRENT.log", std::filesystem::perms(0644));

  start();
  harness_->close_stdin();
  EXPECT_EQ(harness_->wait(15s), 0);
  EXPECT_NE(log_folder_text().find("application started"), std::string::npos);
  EXPECT_EQ(mode_of(data_dir_.path()), 0700u);
  EXPECT_EQ(mode_of(data_dir_ / "logs"), 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(data_dir_ / "logs"))
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
}

}  // namespace
