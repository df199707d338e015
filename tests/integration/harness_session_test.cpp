// tovi-harness end to end: the executable driven through its stdin and stdout against the fake
// backend, for a whole operator session and for its line protocol.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <map>
#include <thread>

#include "support/child_process.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_program.hpp"

using namespace std::chrono_literals;
using tovi::test::ChildProcess;
using tovi::test::FakeBackend;
using tovi::test::TestProgram;
using json = nlohmann::json;

namespace {

// Each test gets a fresh tovi-harness child talking to the shared fake backend, with its own
// temporary data folder. Members are destroyed in reverse order of declaration, so `harness_` (the
// child) goes before `data_dir_`, the folder it writes its logs into.
class HarnessSession : public ::testing::Test {
 protected:
  // The fake is reset before the child starts, so requests, queued answers and tokens from an
  // earlier test cannot reach this one. `data_dir_` already exists here, because members are built
  // before SetUp runs.
  void SetUp() override {
    fake().reset();
    const auto& harness = TestProgram::harness();
    harness_ = std::make_unique<ChildProcess>(
        harness.argv({"--api-base", fake().base_url(), "--ca-file", harness.path(fake().ca_file()),
                      "--data-dir", harness.path(data_dir_.path())}));
  }

  // There is one backend for all tests; only `reset()` separates them.
  static FakeBackend& fake() { return FakeBackend::shared(); }

  // `dump()` without indentation gives a single line, which is what the harness reads as one
  // request.
  void send(const json& request) { harness_->write_line(request.dump()); }

  // Reads lines until one matches; the lines passed over are kept in `seen_`.
  json expect_line(const std::function<bool(const json&)>& match, std::chrono::milliseconds timeout = 15s) {
    // The deadline is fixed once, so `timeout` bounds the whole search over every skipped line,
    // not each read.
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Time can run out between two reads; the loop stops rather than pass a wait of zero or
      // less.
      if (left.count() <= 0) break;
      auto line = harness_->read_line(left);
      // No line means the output ended or the remaining wait expired.
      if (!line) break;
      json parsed = json::parse(*line);  // every output line is one JSON object
      EXPECT_TRUE(parsed.is_object()) << *line;
      if (match(parsed)) return parsed;
      // Lines passed over are kept for the whole test. Later steps look back in `seen_` for event
      // lines that arrived before the answer they waited for.
      seen_.push_back(parsed);
    }
    // After recording the failure, this returns a null json so the test can go on to report its
    // other checks.
    ADD_FAILURE() << "no matching line; passed over: " << json(seen_).dump();
    return json();
  }
  json answer_of(int id) {
    // Matching is on `id` alone, so a `rejected` line with that id is returned too. Such a line
    // has no `answer` key, so `value` yields null.
    auto line = expect_line([id](const json& l) { return l.contains("id") && l["id"] == id; });
    return line.value("answer", json());
  }
  // Ids must differ among calls still in flight, since `answer_of` takes the first line carrying
  // the id.
  json call(int id, const std::string& cmd, const json& args = json::object()) {
    send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return answer_of(id);
  }
  // Polls up to 500 times, 20 ms apart, so it gives up after about ten seconds.
  bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Lists the text frames the fake received on the push socket, in arrival order; frames of other
  // kinds are skipped.
  std::vector<std::string> ws_texts() {
    std::vector<std::string> out;
    auto state = fake().ws_state();
    for (const auto& r : state["received"]) {
      if (r["kind"] == "text") out.push_back(r["data"]);
    }
    return out;
  }

  tovi::test::TempDir data_dir_;
  std::unique_ptr<ChildProcess> harness_;
  // Never cleared within a test, so it grows across every `expect_line` call.
  std::vector<json> seen_;
};

TEST_F(HarnessSession, OperatorSessionEndToEnd) {
  // Before any login, the session query answers false.
  EXPECT_EQ(call(1, "sms_session"), json::parse(R"({"code":0,"data":false,"msg":"ok"})"));

  auto login = call(2, "sms_login", {{"username", "admin"}, {"password", "admin123"}});
  ASSERT_EQ(login["code"], 0);
  // Kept so the end of the test can confirm a real token was issued.
  auto first_token = login["data"]["accessToken"].get<std::string>();

  // Asking for `pageSize` 5 must give exactly five rows.
  auto page = call(3, "sms_list", {{"query", {{"pageSize", 5}}}});
  EXPECT_EQ(page["code"], 0);
  EXPECT_EQ(page["data"]["list"].size(), 5u);

  // Notices on: the push service passes the switch to the backend.
  ASSERT_TRUE(wait_until([&] { return fake().ws_state()["open"] == 1; }));
  // Sent only once the push socket is open, so the switch has a socket to travel on.
  EXPECT_EQ(call(4, "sms_set_notice", {{"enabled", true}}),
            json::parse(R"({"code":0,"data":null,"msg":"ok"})"));
  // The fake must have received that exact text frame; matching is on the whole string.
  EXPECT_TRUE(wait_until([&] {
    auto texts = ws_texts();
    return std::find(texts.begin(), texts.end(), R"({"type":"SMS_LIST_NOTICE_OPEN"})") != texts.end();
  }));

  // A received SMS: a toast line and a "new-sms" event line.
  fake().control("POST", "/sms", {{"content", "【星云】验证码 123456"}});
  // The toast and the `new-sms` event are written in either order. The event is looked for among
  // the lines already passed over before waiting for it.
  auto toast = expect_line([](const json& l) { return l.contains("toast"); });
  EXPECT_TRUE(toast["toast"].contains("title"));
  EXPECT_TRUE(toast["toast"]["body"].is_string());
  bool event_seen = false;
  for (const auto& l : seen_) event_seen |= l.value("event", "") == "new-sms";
  if (!event_seen) expect_line([](const json& l) { return l.value("event", "") == "new-sms"; });

  // The access token expires: renewed on the way, the page only sees the repeated answer. (Each burst
  // waits for a fresh second of the client's rate limit: five requests per second.)
  std::this_thread::sleep_for(1100ms);
  // Only the access token is stale here. The renewal succeeds, so the repeated list call still
  // answers code 0.
  fake().expire_access_tokens();
  EXPECT_EQ(call(5, "sms_list", {{"query", json::object()}})["code"], 0);

  // The renewal is refused: signed out, and the page is told.
  std::this_thread::sleep_for(1100ms);
  // With both tokens stale the renewal fails. The call answers 401, and a `force-logout` event
  // line is written, possibly before that answer.
  fake().expire_access_tokens();
  fake().expire_refresh_tokens();
  EXPECT_EQ(call(6, "sms_list", {{"query", json::object()}}),
            json::parse(R"({"code":401,"data":null,"msg":"未登录"})"));
  bool forced = false;
  for (const auto& l : seen_) forced |= l.value("event", "") == "force-logout";
  if (!forced) expect_line([](const json& l) { return l.value("event", "") == "force-logout"; });
  // The forced sign-out is visible to the session query.
  EXPECT_EQ(call(7, "sms_session")["data"], false);

  // Signed in again, then out.
  ASSERT_EQ(call(8, "sms_login", {{"username", "admin"}, {"password", "admin123"}})["code"], 0);
  // Signing in again after a forced sign-out must work, and an explicit logout then ends that
  // session.
  EXPECT_EQ(call(9, "sms_logout"), json::parse(R"({"code":0,"data":null,"msg":"ok"})"));
  EXPECT_EQ(call(10, "sms_session")["data"], false);
  EXPECT_NE(first_token, "");

  // End of input lets the harness finish. Exit status 0 is expected, and the log folder must exist
  // afterwards.
  harness_->close_stdin();
  EXPECT_EQ(harness_->wait(10s), 0);
  // The log went to the data folder.
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "logs"));
}

TEST_F(HarnessSession, EveryCommandOfThePageAnswersThroughTheHarness) {
  // The other calls need a signed-in session.
  ASSERT_EQ(call(1, "sms_login", {{"username", "admin"}, {"password", "admin123"}})["code"], 0);
  // Once the poll has asked and the push service is connected, neither sends anything for a while.
  ASSERT_TRUE(wait_until([&] {
    // Looks through every request the fake recorded for at least one unread-count poll.
    bool polled = false;
    for (const auto& r : fake().requests())
      polled |= r.path == "/admin-api/system/notify-message/get-unread-count";
    return polled && fake().ws_state()["open"] == 1;
  }));
  // The fake starts with 36 cards.
  auto cards = call(2, "tel_info_list", {{"query", json::object()}});
  ASSERT_EQ(cards["code"], 0);
  EXPECT_EQ(cards["data"]["total"], 36);
  // `at(0)` throws on an empty list. The first card drives every per-card call below, and its
  // deletion is run last.
  const json card = cards["data"]["list"].at(0);
  const json tel{{"tel", card["tel"]}};
  const json ok_null = json::parse(R"({"code":0,"data":null,"msg":"ok"})");

  // Cases run in table order. The create, update and delete cases change the backend, so the
  // read-only ones come first.
  const struct {
    const char* command;
    json args;
    std::function<void(const json&)> check;
  } cases[] = {
      {"sms_get_notice", json::object(), [](const json& a) { EXPECT_EQ(a["data"], false); }},
      {"lookup_dict_data",
       {{"dictType", "sms_type"}},
       [](const json& a) { EXPECT_EQ(a["data"].size(), 3u); }},
      {"lookup_dept_list", json::object(), [](const json& a) { EXPECT_EQ(a["data"].size(), 7u); }},
      {"tel_info_bind_query", tel, [](const json& a) { EXPECT_TRUE(a["data"].is_object()); }},
      {"tel_info_bill", tel, [](const json& a) { EXPECT_TRUE(a["data"].is_string()); }},
      {"tel_info_bill_sms", tel, [](const json& a) { EXPECT_TRUE(a["data"].is_string()); }},
      {"tel_info_test", tel, [&](const json& a) { EXPECT_EQ(a["data"]["number"], card["tel"]); }},
      {"tel_info_create",
       {{"tel", "19900000001"}, {"iccid", "8986"}, {"remark", "新卡"}, {"balance", 12}},
       [](const json& a) { EXPECT_EQ(a["data"], true); }},
      {"tel_info_update",
       {{"id", card["id"]}, {"tel", card["tel"]}, {"iccid", "8986"}, {"remark", "改过"}, {"balance", 0}},
       [](const json& a) { EXPECT_EQ(a["data"], true); }},
      {"tel_info_delete", {{"id", card["id"]}}, [&](const json& a) { EXPECT_EQ(a, ok_null); }},
  };
  // Ids start at 11 because of the pre-increment. The sleep falls before ids 11, 15 and 19 (when
  // `id` is 10, 14 or 18), so the ten calls go in bursts of 4, 4 and 2. No burst passes the limit
  // of five per second.
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A fresh second of the client's rate limit (five requests a second) for every four calls.
    if (id % 4 == 2) std::this_thread::sleep_for(1100ms);
    auto answer = call(++id, c.command, c.args);
    EXPECT_EQ(answer["code"], 0) << answer.dump();
    c.check(answer);
  }
  // The changes reached the backend.
  std::this_thread::sleep_for(1100ms);
  // Finds the card made by `tel_info_create`, which proves the change reached the backend.
  auto after = call(++id, "tel_info_list", {{"query", {{"tel", "19900000001"}}}});
  ASSERT_EQ(after["code"], 0) << after.dump();
  EXPECT_EQ(after["data"]["total"], 1);
}

TEST_F(HarnessSession, LineProtocolFaultsAndRejections) {
  // A line that is not JSON gets an `error` line, not a `rejected` one.
  harness_->write_line("not json");
  auto error = expect_line([](const json& l) { return l.contains("error"); });
  EXPECT_TRUE(error["error"].is_string());
  // The bad lines are: an array instead of an object, a string id, a fractional id, a non-string
  // `cmd`, and an empty line. Each must produce an `error` line.
  for (std::string bad : {R"([1,2])", R"({"id":"1","cmd":"sms_session"})",
                          R"({"id":1.5,"cmd":"sms_session"})", R"({"id":1,"cmd":7})", ""}) {
    SCOPED_TRACE(bad);
    harness_->write_line(bad);
    // Matches any line, so the very next output line must be the error for this input.
    auto l = expect_line([](const json&) { return true; });
    EXPECT_TRUE(l.contains("error")) << l.dump();
  }
  // Command names are case-sensitive: the known `sms_list` spelled in capitals is rejected under
  // its id.
  send({{"id", 1}, {"cmd", "SMS_LIST"}, {"args", json::object()}});
  EXPECT_EQ(expect_line([](const json&) { return true; }),
            json::parse(R"({"id":1,"rejected":"Command SMS_LIST not found"})"));
  // A float where an integer is expected is rejected with the exact message checked, even when its
  // value is whole.
  harness_->write_line(R"({"id":2,"cmd":"tel_info_delete","args":{"id":7.0}})");
  EXPECT_EQ(
      expect_line([](const json&) { return true; }),
      json::parse(
          R"({"id":2,"rejected":"invalid args `id` for command `tel_info_delete`: invalid type: floating point `7.0`, expected i64"})"));
  // "args" may be left out; ids are written back as given.
  harness_->write_line(R"({"id":-9007199254740993,"cmd":"sms_get_notice"})");
  auto line = harness_->read_line(10s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"id":-9007199254740993,"answer":{"code":0,"data":false,"msg":"ok"}})");
}

TEST_F(HarnessSession, LinesAreSplitWhereverTheyArriveAndALastLineNeedsNoNewline) {
  // Three calls in one write, one ended by CRLF, the last by the end of input alone.
  harness_->write(R"({"id":3,"cmd":"sms_get_notice"})"
                  "\r\n"
                  R"({"id":4,"cmd":"sms_get_n)");
  harness_->write(R"(otice"})"
                  "\n"
                  R"({"id":5,"cmd":"nope"})");
  // The third call has no newline; only end of input ends it.
  harness_->close_stdin();
  std::map<int, json> by_id;  // the calls run side by side: any order
  // Each of the three calls writes exactly one line with an id; lines without one are skipped.
  for (int i = 0; i < 3; ++i) {
    auto l = expect_line([](const json& l) { return l.contains("id"); });
    by_id[l.value("id", 0)] = l;
  }
  const json off = json::parse(R"({"code":0,"data":false,"msg":"ok"})");
  EXPECT_EQ(by_id[3].value("answer", json()), off);
  EXPECT_EQ(by_id[4].value("answer", json()), off);
  // An unknown command is rejected, and the other two calls still answer.
  EXPECT_EQ(by_id[5], json::parse(R"({"id":5,"rejected":"Command nope not found"})"));
  EXPECT_EQ(harness_->wait(10s), 0);
}

TEST_F(HarnessSession, EndOfInputWaitsForRunningCalls) {
  // The department list answer is held back by the fake: status 200, no extra headers, then the
  // body, with a delay of 800 ms. Its empty `msg` comes back as "ok" in the harness answer.
  FakeBackend::Answer slow{200, {}, R"({"code":0,"data":[],"msg":""})", 800};
  fake().queue("GET", "/admin-api/system/dept/simple-list", slow);
  // Signed in, so that the call really waits for the backend.
  ASSERT_EQ(call(1, "sms_login", {{"username", "admin"}, {"password", "admin123"}})["code"], 0);
  // `args` left out; the harness accepts that.
  send({{"id", 2}, {"cmd", "lookup_dept_list"}});
  // Input ends while call 2 still waits on the backend. Its answer must still be written before
  // the harness exits with 0.
  harness_->close_stdin();
  EXPECT_EQ(answer_of(2), json::parse(R"({"code":0,"data":[],"msg":"ok"})"));
  EXPECT_EQ(harness_->wait(10s), 0);
}

TEST_F(HarnessSession, TerminateEndsAtOnce) {
  // A login answer delayed by 60 seconds keeps the call running when the signal arrives.
  FakeBackend::Answer never{200, {}, R"({"code":0,"data":[],"msg":""})", 60000};
  fake().queue("POST", "/admin-api/system/auth/login", never);
  send({{"id", 1}, {"cmd", "sms_login"}, {"args", {{"username", "admin"}, {"password", "admin123"}}}});
  // Gives the login time to be under way before the signal.
  std::this_thread::sleep_for(200ms);
  harness_->signal(SIGTERM);
  auto status = harness_->wait(5s);
  ASSERT_TRUE(status);
  // The exit status is 128 plus the signal number, which is 143 where SIGTERM is 15, reached well
  // inside five seconds despite the pending call.
  EXPECT_EQ(*status, 128 + SIGTERM);
}

TEST(HarnessOptions, HelpAndBadArguments) {
  {
    ChildProcess help(TestProgram::harness().argv({"--help"}));
    auto first = help.read_line(10s);
    ASSERT_TRUE(first);
    // `rfind` from position 0 is a starts-with test on the first usage line.
    EXPECT_EQ(first->rfind("usage: tovi-harness", 0), 0u);
    EXPECT_EQ(help.wait(10s), 0);
  }
  {
    ChildProcess bad(TestProgram::harness().argv({"--nope"}));
    // An unknown option exits with status 2.
    EXPECT_EQ(bad.wait(10s), 2);
  }
  {
    // No arguments at all also exits with 2.
    ChildProcess missing(TestProgram::harness().argv({}));
    EXPECT_EQ(missing.wait(10s), 2);
  }
}

TEST(HarnessOptions, WithoutTheCaFileOnlyTheSystemsCasAreTrusted) {
  auto& fake = FakeBackend::shared();
  fake.reset();
  tovi::test::TempDir data;
  // No `--ca-file`, so the fake's certificate must be checked against the system store alone.
  ChildProcess harness(TestProgram::harness().argv(
      {"--api-base", fake.base_url(), "--data-dir", TestProgram::path(data.path())}));
  harness.write_line(R"({"id":1,"cmd":"sms_login","args":{"username":"admin","password":"admin123"}})");
  harness.close_stdin();
  auto line = harness.read_line(30s);
  ASSERT_TRUE(line);
  // The failed connection becomes an answer with code −1, not an `error` line.
  EXPECT_EQ(json::parse(*line),
            json::parse(R"({"id":1,"answer":{"code":-1,"data":null,"msg":"网络请求失败，请稍后重试"}})"));
  EXPECT_EQ(harness.wait(10s), 0);
  // The fake recorded nothing, because TLS fails before any HTTP request is sent.
  EXPECT_TRUE(fake.requests().empty()) << "nothing was sent to a backend no trusted CA vouches for";
}

}  // namespace
