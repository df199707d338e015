// The push service against the fake backend over real TLS: connection and pings, re-subscription and
// queued texts, pushed texts, every way a connection fails or ends (probe, wait, immediate retry,
// the bound on back-to-back retries), the wake that cuts a wait short, the handshake's cookie, and
// a clean stop. Waits are shortened or lengthened per test so that each path shows by itself.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/yudao/endpoints.hpp"
#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "unread/unread_state.hpp"
#include "ws/handshake_fields.hpp"
#include "ws/ws_frame.hpp"
#include "ws/ws_loop.hpp"
#include "ws/ws_state.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using tovi::HeadlessAppHandle;
using tovi::auth::AuthState;
using tovi::logging::Level;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;
using tovi::ws::WsState;
using tovi::ws::WsTimings;

namespace {

// Log target that count and logged match on; lines from other targets, such as the auth probe's,
// are checked with cap_.contains and their own target.
constexpr std::string_view kWs = "tovi_lib::ws";
// A probe is a request to this path, so probes() is the number of requests the fake recorded to
// it.
constexpr std::string_view kPermissionPath = "/admin-api/system/auth/get-permission-info";
// The subscription text that the loop sends again after each (re)connect while the notice flag is
// set; tests compare the sent texts against it.
constexpr std::string_view kOpenText = R"({"type":"SMS_LIST_NOTICE_OPEN"})";

tovi::rt::Runtime& rt() {
  // OpenSSL set up before the workers start, so that its exit handler runs after they have ended.
  static const int ssl_ready = OPENSSL_init_ssl(0, nullptr);
  (void)ssl_ready;
  // Built after ssl_ready, so it is torn down first, since statics are destroyed in reverse order;
  // every test shares it.
  static tovi::rt::Runtime runtime(4);
  return runtime;
}

// One backend serves all tests; SetUp resets it so its recorded connections, texts and requests
// start empty.
FakeBackend& fake() { return FakeBackend::shared(); }

// Polls every 10ms until the limit, then checks once more after the deadline, so a condition that
// became true during the last sleep still passes.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// AuthState and the application handle hold each other for the life of the process, as in the
// product; each test's pair stays reachable to the end rather than being reported as a leak.
void keep_for_process(std::shared_ptr<void> object) {
  // Never deleted, so nothing in it is released at exit; each SetUp adds one more handle.
  static auto* kept = new std::vector<std::shared_ptr<void>>();
  kept->push_back(std::move(object));
}

// Each test gets its own AuthState, application handle and WsState; the runtime and the backend
// are shared by all tests.
class WsLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    // The API points at the fake, and its CA file lets TLS verify the fake's certificate.
    tovi::auth::ApiConfig config;
    config.api_base = fake().base_url();
    config.extra_ca_file = fake().ca_file();
    config.executor = rt().executor();
    auto created = AuthState::create(std::move(config));
    ASSERT_TRUE(created) << created.error();
    auth_ = *created;
    app_ = std::make_shared<HeadlessAppHandle>(tovi::AppIdentity{"tovi", "com.example.tovi", "0.1.6"}, rt());
    app_->states().manage(auth_);
    // ws_ is made when the fixture is constructed, before SetUp runs, so it can be managed here.
    app_->states().manage(ws_);
    app_->states().manage(std::make_shared<tovi::unread::UnreadPollState>());
    auth_->set_app_handle(app_);
    // Only app_ is kept; auth_ stays reachable through the handle that manages it.
    keep_for_process(app_);
  }

  void TearDown() override {
    // Stopping first ends the loop before the timings go back to their defaults for the next test.
    stop();
    tovi::ws::set_ws_timings({});
  }

  void sign_in() {
    // A session created through the fake's control API, stored as the operator's tokens so the
    // loop finds a token.
    auto tokens = fake().login();
    auth_->set_tokens(tokens.access, tokens.refresh);
  }

  void start(WsTimings timings) {
    // The timings are set before start_ws, so the started loop uses them; block_on returns once
    // start_ws does, while the loop keeps running.
    tovi::ws::set_ws_timings(timings);
    rt().block_on(tovi::ws::start_ws(app_, *ws_));
  }

  tovi::rt::TaskHandle task() {
    // The state is captured by shared pointer so the coroutine keeps it alive; a default
    // TaskHandle stands for no stored loop.
    return rt().block_on_fn([ws = ws_]() -> tovi::rt::Task<tovi::rt::TaskHandle> {
      auto slot = co_await ws->task.lock();
      co_return slot->value_or(tovi::rt::TaskHandle{});
    });
  }

  void stop() {
    // Taken before stop_ws so there is a handle to wait on; the wait then fails the test if the
    // loop is still running after 10s.
    auto handle = task();
    rt().block_on(tovi::ws::stop_ws(*ws_));
    EXPECT_TRUE(handle.wait_for(10s)) << "the loop did not end after stop_ws";
  }

  void queue_text(std::string text) {
    // Goes through the stored sender under its lock and fails the test when none is stored or send
    // refuses; texts queued while disconnected go out after the next connect.
    rt().block_on_fn([ws = ws_, text = std::move(text)]() -> tovi::rt::Task<void> {
      auto sender = co_await ws->sender.lock();
      EXPECT_TRUE(*sender && (*sender)->send(text));
    });
  }

  // Every upgrade the fake saw, refused ones included; accepted_count keeps only the ones it
  // accepted.
  static json connections() { return fake().ws_state()["connections"]; }
  static std::size_t accepted_count() {
    auto all = connections();
    return std::count_if(all.begin(), all.end(), [](const json& c) { return c["accepted"].get<bool>(); });
  }
  // What the client sent, in arrival order, filtered by kind such as text or ping.
  static std::vector<std::string> received(std::string_view kind) {
    std::vector<std::string> out;
    const auto state = fake().ws_state();
    for (const auto& r : state["received"])
      if (r["kind"] == kind) out.push_back(r["data"].get<std::string>());
    return out;
  }
  static std::size_t probes() {
    auto all = fake().requests();
    return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == kPermissionPath; });
  }

  // Counts exact matches only, at one level and on kWs.
  std::size_t count(Level level, std::string_view message) const {
    std::size_t n = 0;
    for (const auto& line : cap_.lines())
      if (line.level == level && line.target == kWs && line.message == message) ++n;
    return n;
  }
  bool logged(Level level, std::string_view message) const { return cap_.contains(level, kWs, message); }
  // The logged endpoint is the fake's ws_url, without the token query that the upgrade carries.
  std::string connected_line() const { return "[ws] connected: " + fake().ws_url(); }
  bool connected() const { return count(Level::Info, connected_line()) > 0; }
  // The first ping goes out right after connecting; a server close racing it would end the
  // connection with the failed send's text instead of the close.
  bool first_ping_received() {
    auto state = fake().ws_state();
    for (const auto& r : state["received"])
      if (r["kind"] == "ping") return true;
    return false;
  }

  // Declared first, so it is constructed before and destroyed after the states below.
  LogCapture cap_;
  std::shared_ptr<AuthState> auth_;
  std::shared_ptr<WsState> ws_ = std::make_shared<WsState>();
  std::shared_ptr<HeadlessAppHandle> app_;
};

// The upgrade URL carries the access token as a query, but no log line does; only the three fields
// the client sets are compared.
TEST_F(WsLoop, ConnectsWithBrowserFieldsLogsTheEndpointWithoutTokenAndPingsAtOnce) {
  sign_in();
  const auto token = *auth_->get_access_token();
  // Minute-long waits keep a second ping and any reconnect out of the test's span.
  start({.reconnect_wait = 60s, .ping_period = 60s});

  ASSERT_TRUE(eventually([&] { return connected() && received("ping").size() == 1; }));
  auto all = connections();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["url"], "/infra/ws?token=" + token);

  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : all[0]["headers"]) {
    auto name = lower(h[0].get<std::string>());
    if (name == "user-agent" || name == "origin" || name == "cookie")
      ours.emplace_back(name, h[1].get<std::string>());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"user-agent", std::string(tovi::ws::kUserAgent)}, {"origin", fake().base_url()}};
  EXPECT_EQ(ours, expected);  // no cookie stored: no Cookie field

  // The first ping went at once; the next waits for the period.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received("ping").size(), 1u);
  // A ping carries an empty payload.
  EXPECT_EQ(received("ping")[0], "");
  EXPECT_GE(count(Level::Debug, "[ws] -> ping"), 1u);
  for (const auto& m : cap_.messages()) EXPECT_EQ(m.find(token), std::string::npos) << m;
}

TEST_F(WsLoop, PingsEveryPeriodWhileConnected) {
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 100ms});
  ASSERT_TRUE(eventually([&] { return received("ping").size() >= 4; }));
  EXPECT_EQ(connections().size(), 1u);
  EXPECT_EQ(count(Level::Warn, "[ws] disconnected: server closed connection"), 0u);
}

// A 401 upgrade is followed by the plain wait: one attempt within 300ms of a 60s wait and no
// probe; only wake_reconnect brings the second attempt, which is accepted.
TEST_F(WsLoop, UpgradeAnswered401WarnsAndWaitsWithoutProbeUntilARenewalWakesIt) {
  sign_in();
  fake().refuse_next_upgrade(401);
  start({.reconnect_wait = 60s, .ping_period = 60s});

  ASSERT_TRUE(
      eventually([&] { return logged(Level::Warn, "[ws] connect failed: HTTP error: 401 Unauthorized"); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(connections().size(), 1u);  // waiting, not retrying
  EXPECT_EQ(probes(), 0u);

  auth_->wake_reconnect();  // what a token renewal does
  ASSERT_TRUE(eventually([&] { return connected(); }));
  EXPECT_TRUE(logged(Level::Debug, "[ws] reconnect woken (token refreshed)"));
  EXPECT_EQ(probes(), 0u);
  EXPECT_EQ(accepted_count(), 1u);
}

// Texts queued while the loop waits go out after it connects: the subscription text twice, once
// from the re-subscription and once queued by set_notice, then the queued texts in order.
TEST_F(WsLoop, WithNoticeOnTheOpenTextIsFirstThenQueuedTextsInOrder) {
  sign_in();
  fake().refuse_next_upgrade(401);  // keeps the loop waiting while texts are queued
  start({.reconnect_wait = 60s, .ping_period = 60s});
  ASSERT_TRUE(
      eventually([&] { return logged(Level::Warn, "[ws] connect failed: HTTP error: 401 Unauthorized"); }));

  rt().block_on(tovi::ws::set_notice(*ws_, true));  // stores the flag and queues the open text
  queue_text("first");
  queue_text("second");
  auth_->wake_reconnect();

  ASSERT_TRUE(eventually([&] { return received("text").size() == 4; }));
  auto texts = received("text");
  EXPECT_EQ(texts,
            (std::vector<std::string>{std::string(kOpenText), std::string(kOpenText), "first", "second"}));
  auto first = fake().ws_state()["received"][0];
  EXPECT_EQ(first["kind"], "text");  // the re-subscription goes before the first ping
  EXPECT_EQ(first["data"].get<std::string>(), kOpenText);
  EXPECT_TRUE(logged(Level::Debug, "[ws] -> re-subscribe SMS_LIST_NOTICE_OPEN after (re)connect"));
  // The expected line is built with WsFrame::debug, the same format in which the loop logs each
  // sent frame.
  const tovi::ws::WsFrame queued{tovi::ws::FrameKind::Text, "first", std::nullopt};
  EXPECT_TRUE(logged(Level::Debug, "[ws] -> " + queued.debug()));
  ASSERT_TRUE(eventually([&] { return received("ping").size() == 1; }));
}

TEST_F(WsLoop, RecSmsPushGivesOneToastAndOneEventOtherTextsNothing) {
  sign_in();
  // Without merging toasts, so that each text shows its own (the merging has a test of its own).
  start({.reconnect_wait = 60s, .ping_period = 60s, .toast_interval = 0s});
  ASSERT_TRUE(eventually([&] { return connected(); }));

  // None of these counts as an SMS push: the lowercase type, the subscription text, a non-JSON
  // text and an empty object.
  for (const char* other : {R"({"type":"rec_sms"})", R"({"type":"SMS_LIST_NOTICE_OPEN"})", "not json", "{}"})
    fake().push(other);
  // The control API makes the fake push an SMS notice; its answer must report one sent.
  auto sms = fake().control("POST", "/sms", json::object());
  EXPECT_EQ(sms["sent"], 1);

  ASSERT_TRUE(eventually([&] { return app_->events().size() == 1; }));
  // Texts are handled in arrival order, so the others have been handled by now.
  EXPECT_TRUE(logged(Level::Debug, "[ws] <- not json"));
  auto toasts = app_->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  // The title is the application name given to the handle in SetUp.
  EXPECT_EQ(toasts[0].title, "tovi");
  EXPECT_EQ(toasts[0].body, "收到新消息");
  EXPECT_EQ(app_->events()[0].name, "new-sms");
  EXPECT_TRUE(app_->events()[0].payload.is_null());

  // Both an object with REC_SMS as its type and an array holding it count as a push, so each adds
  // one toast and one event, making 3 of each.
  fake().push(R"({"type":"REC_SMS"})");
  fake().push(R"(["REC_SMS"])");
  ASSERT_TRUE(eventually([&] { return app_->events().size() == 3; }));
  EXPECT_EQ(app_->toasts().size(), 3u);
}

// A server close is followed by one probe and then the long wait, which wake_reconnect cuts short
// without a second probe.
TEST_F(WsLoop, ServerCloseDisconnectsProbesThenWaits) {
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 60s});
  ASSERT_TRUE(eventually([&] { return connected() && first_ping_received(); }));

  fake().close_ws();
  // The probe's own log line comes from the auth target, hence cap_.contains instead of logged.
  ASSERT_TRUE(eventually([&] {
    return cap_.contains(Level::Debug, "tovi_lib::auth::yudao", "[auth] permission_info probe ok");
  }));
  EXPECT_TRUE(logged(Level::Warn, "[ws] disconnected: server closed connection"))
      << testing::PrintToString(cap_.messages(Level::Warn));
  EXPECT_EQ(probes(), 1u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(connections().size(), 1u);  // in the reconnect wait

  auth_->wake_reconnect();
  ASSERT_TRUE(eventually([&] { return accepted_count() == 2; }));
  EXPECT_EQ(probes(), 1u);
}

// A dropped connection gives exactly one disconnect warning, whatever its wording, then one probe
// and the wait.
TEST_F(WsLoop, LostConnectionWithoutCloseFrameDisconnectsProbesThenWaits) {
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 60s});
  ASSERT_TRUE(eventually([&] { return connected(); }));

  fake().drop_ws();
  ASSERT_TRUE(eventually([&] { return probes() == 1; }));
  auto warns = cap_.messages(Level::Warn);
  EXPECT_EQ(std::count_if(warns.begin(), warns.end(),
                          [](const std::string& m) { return m.starts_with("[ws] disconnected: "); }),
            1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(connections().size(), 1u);
}

// An upgrade answered 200 instead of being accepted is taken as a likely token problem: the loop
// warns, probes once and retries without waiting.
TEST_F(WsLoop, Upgrade200WarnsProbesAndRetriesAtOnce) {
  sign_in();
  fake().refuse_next_upgrade(200);
  start({.reconnect_wait = 60s, .ping_period = 60s});

  // Well inside the 60-second wait: the retry did not wait.
  ASSERT_TRUE(eventually([&] { return connected(); }));
  EXPECT_TRUE(logged(Level::Warn, "[ws] connect failed (likely token): HTTP error: 200 OK"));
  EXPECT_EQ(probes(), 1u);
  auto all = connections();
  // Two attempts: the refused one with status 200, then the accepted one.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["status"], 200);
  EXPECT_TRUE(all[1]["accepted"].get<bool>());
}

// After three back-to-back 200 answers the loop stops retrying at once and falls back to the
// ordinary wait; each refusal gets its own probe.
TEST_F(WsLoop, ThreeUpgrade200sInARowThenTheOrdinaryWait) {
  sign_in();
  fake().refuse_next_upgrade(200, "", 3);
  start({.reconnect_wait = 60s, .ping_period = 60s});

  ASSERT_TRUE(eventually([&] { return probes() == 3; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(connections().size(), 3u);  // no fourth attempt before the wait ends
  EXPECT_EQ(count(Level::Warn, "[ws] connect failed (likely token): HTTP error: 200 OK"), 3u);

  auth_->wake_reconnect();
  ASSERT_TRUE(eventually([&] { return connected(); }));
  EXPECT_EQ(connections().size(), 4u);
}

// The first upgrade, made with the expired token, is answered 200; its probe renews the token, and
// the immediate retry uses the new one.
TEST_F(WsLoop, ExpiredTokenIsRenewedByTheProbeAndItsWakeEndsTheNextWait) {
  sign_in();
  const auto old_token = *auth_->get_access_token();
  fake().expire_access_tokens();
  start({.reconnect_wait = 60s, .ping_period = 60s});

  ASSERT_TRUE(eventually([&] { return connected(); }));
  const auto new_token = *auth_->get_access_token();
  EXPECT_NE(new_token, old_token);
  auto all = connections();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["url"], "/infra/ws?token=" + old_token);
  EXPECT_EQ(all[0]["status"], 200);
  EXPECT_EQ(all[1]["url"], "/infra/ws?token=" + new_token);

  // The renewal's wake-up was stored while nobody waited: the wait after the next loss is short.
  fake().close_ws();
  // A second accepted connection well within the 60s wait shows that the stored wake was used.
  ASSERT_TRUE(eventually([&] { return accepted_count() == 2; }));
  EXPECT_TRUE(logged(Level::Debug, "[ws] reconnect woken (token refreshed)"));
  for (const auto& m : cap_.messages()) {
    EXPECT_EQ(m.find(old_token), std::string::npos) << m;
    EXPECT_EQ(m.find(new_token), std::string::npos) << m;
  }
}

// With no token the loop waits 50ms and looks again, attempting no upgrade; after signing in, the
// next look connects without a wake.
TEST_F(WsLoop, WithoutTokenWaitsAndLooksAgain) {
  start({.reconnect_wait = 50ms, .ping_period = 60s});
  ASSERT_TRUE(
      eventually([&] { return count(Level::Debug, "[ws] no token, waiting before reconnect") >= 3; }));
  EXPECT_TRUE(connections().empty());

  sign_in();
  ASSERT_TRUE(eventually([&] { return connected(); }));
}

// A cookie set by an answer the client received goes into the handshake as name=value only, right
// after Origin, which itself follows User-Agent.
TEST_F(WsLoop, CookieFromSignInGoesIntoTheHandshakeAfterOrigin) {
  FakeBackend::Answer answer;
  answer.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "SESSION=abc123; Path=/; HttpOnly"}};
  answer.body = R"({"code":0,"data":null,"msg":""})";
  // The next login POST is answered with this scripted answer, which carries the cookie.
  fake().queue("POST", "/admin-api/system/auth/login", answer);
  const tovi::auth::yudao::LoginBody body{"admin", "admin123"};
  auto sent = rt().block_on_fn([auth = auth_, body]() -> tovi::rt::Task<bool> {
    // Sent through the AuthState's own client, so the cookie is stored where the handshake takes
    // it from.
    auto request = tovi::auth::yudao::build_login_request(*auth, body);
    auto answer = co_await auth->client().send(std::move(request));
    co_return static_cast<bool>(answer);
  });
  ASSERT_TRUE(sent);

  // Signing in through the control API afterwards still leaves the cookie from the scripted answer
  // in place.
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 60s});
  ASSERT_TRUE(eventually([&] { return connected(); }));
  std::vector<std::string> names;
  std::string cookie;
  const auto all = connections();
  ASSERT_FALSE(all.empty());
  for (const auto& h : all[0]["headers"]) {
    names.push_back(lower(h[0].get<std::string>()));
    if (names.back() == "cookie") cookie = h[1].get<std::string>();
  }
  EXPECT_EQ(cookie, "SESSION=abc123");
  // The index of a name, or names.size() when it is absent.
  auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_EQ(at("origin"), at("user-agent") + 1);
  EXPECT_EQ(at("cookie"), at("origin") + 1);
}

// stop_ws ends a connected loop: the notice flag reads false afterwards, the fake's open count
// drops to zero, and no further attempt or disconnect warning follows.
TEST_F(WsLoop, StopEndsAConnectedLoopWithoutACloseOrAnotherAttempt) {
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 50ms});
  ASSERT_TRUE(eventually([&] { return connected() && received("ping").size() >= 2; }));
  rt().block_on(tovi::ws::set_notice(*ws_, true));

  stop();
  EXPECT_FALSE(rt().block_on(tovi::ws::get_notice(*ws_)));
  ASSERT_TRUE(eventually([] { return fake().ws_state()["open"] == 0; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(connections().size(), 1u);
  auto warns = cap_.messages(Level::Warn);
  EXPECT_TRUE(std::none_of(warns.begin(), warns.end(),
                           [](const std::string& m) { return m.starts_with("[ws] disconnected"); }));
}

// A second start_ws ends the first loop's task and leaves one open connection, the second accepted
// one.
TEST_F(WsLoop, StartingAgainReplacesTheRunningLoop) {
  sign_in();
  start({.reconnect_wait = 60s, .ping_period = 60s});
  ASSERT_TRUE(eventually([&] { return connected(); }));
  auto first = task();

  start({.reconnect_wait = 60s, .ping_period = 60s});
  EXPECT_TRUE(first.wait_for(10s));
  ASSERT_TRUE(eventually([&] { return accepted_count() == 2 && fake().ws_state()["open"] == 1; }));
}

}  // namespace
