// The HTTP client against the fake backend over real TLS on loopback: headers on the wire, the
// shared cookie engine, refused requests, trust, redirects, failures, concurrency and abort.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/fake_backend.hpp"

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using tovi::http::HttpClient;
using tovi::http::HttpClientConfig;
using tovi::http::HttpError;
using tovi::http::HttpRequest;
using tovi::http::HttpResponse;
using tovi::rt::Task;
using tovi::test::FakeBackend;
using Result = tovi::Expected<HttpResponse, HttpError>;

namespace {

// One runtime with four workers is shared by every test here. As a function-local static, it is
// built on first use and destroyed at program exit.
tovi::rt::Runtime& rt() {
  static tovi::rt::Runtime runtime(4);
  return runtime;
}

// The twelve headers the client is configured to send first on every request. The tests compare
// them name, value and position alike; only the referer depends on the base address.
tovi::http::HeaderList product_default_headers(const std::string& base) {
  return {{"accept", "*/*"},
          {"accept-language", "zh-CN,zh;q=0.9"},
          {"cache-control", "no-cache"},
          {"pragma", "no-cache"},
          {"referer", base + "/sms/info"},
          {"user-agent",
           "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/149.0.0.0 Safari/537.36"},
          {"sec-ch-ua", R"("Google Chrome";v="149", "Chromium";v="149", "Not)A;Brand";v="24")"},
          {"sec-ch-ua-mobile", "?0"},
          {"sec-ch-ua-platform", R"("Windows")"},
          {"sec-fetch-dest", "empty"},
          {"sec-fetch-mode", "cors"},
          {"sec-fetch-site", "same-origin"}};
}

// Each char passes through `unsigned char` so `tolower` never receives a negative value.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Each test starts with a reset fake and a new client that trusts the fake's CA.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    client_ = make_client(fake().ca_file());
  }

  static FakeBackend& fake() { return FakeBackend::shared(); }

  // Passing `nullopt` leaves only the system trust store. A failed `create` is turned into an
  // exception carrying its error text.
  static std::shared_ptr<HttpClient> make_client(std::optional<std::string> ca_file) {
    HttpClientConfig config;
    config.default_headers = product_default_headers(fake().base_url());
    config.extra_ca_file = std::move(ca_file);
    config.executor = rt().executor();
    auto client = HttpClient::create(std::move(config));
    if (!client) throw std::runtime_error(client.error());
    return *client;
  }

  // Blocks the calling thread until the coroutine finishes on the shared runtime.
  static Result send(const std::shared_ptr<HttpClient>& client, HttpRequest request) {
    // co_spawn needs a default-constructible result, which Expected is not.
    auto answer =
        rt().block_on_fn([client, request = std::move(request)]() mutable -> Task<std::optional<Result>> {
          co_return co_await client->send(std::move(request));
        });
    // Dereferenced without a check, on the assumption that `block_on_fn` returns the coroutine's
    // result.
    return std::move(*answer);
  }
  Result send(HttpRequest request) { return send(client_, std::move(request)); }

  // Fields are method, address, own headers, body and a fifth text. When that fifth text is set,
  // the request is refused as a builder error; see the preparation-fault case.
  static HttpRequest get(std::string path_and_query) {
    return HttpRequest{"GET", fake().base_url() + path_and_query, {}, std::nullopt, std::nullopt};
  }

  // A 302 with an explicit zero length, so the client moves on without waiting for a body.
  static FakeBackend::Answer redirect_to(std::string location) {
    FakeBackend::Answer a;
    a.status = 302;
    a.headers = {{"Location", std::move(location)}, {"Content-Length", "0"}};
    return a;
  }

  // Waits (bounded, for a broken build) until the backend has recorded `n` requests.
  static bool backend_saw(std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (fake().requests().size() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::shared_ptr<HttpClient> client_;
};

TEST_F(HttpClientTest, DefaultHeadersGoFirstInOrderThenTheRequestsOwn) {
  HttpRequest post{
      "POST",
      fake().base_url() + "/admin-api/sms/tel-info/create?a=1",
      {{"Authorization", "Bearer tok"}, {"tenant-id", "409"}, {"content-type", "application/json"}},
      std::string(R"({"tel":"1"})"),
      std::nullopt};
  // A POST with three headers of its own and a query.
  auto answer = send(post);
  ASSERT_TRUE(answer) << answer.error().describe();
  EXPECT_EQ(send(get("/admin-api/plain")).has_value(), true);

  auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 2u);
  // What libcurl adds for framing (Host, Content-Length) is not ours to order; nothing else may be.
  auto ours = [](const FakeBackend::Request& r) {
    tovi::http::HeaderList out;
    for (const auto& [n, v] : r.headers)
      if (lower(n) != "host" && lower(n) != "content-length") out.emplace_back(n, v);
    return out;
  };
  auto expected = product_default_headers(fake().base_url());
  // Expected order: the twelve defaults, then the request's three exactly as given.
  expected.insert(expected.end(), post.headers.begin(), post.headers.end());
  EXPECT_EQ(ours(seen[0]), expected);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, "a=1");
  EXPECT_EQ(seen[0].body, R"({"tel":"1"})");
  // A request without headers of its own carries the twelve and nothing more (no Content-Type, no
  // Expect, no second Accept).
  EXPECT_EQ(ours(seen[1]), product_default_headers(fake().base_url()));
}

// A POST without a body must carry no Content-Type. The DELETE keeps its negative query value as
// written.
TEST_F(HttpClientTest, BodylessPostAndOtherMethodsKeepTheirShape) {
  HttpRequest logout{
      "POST", fake().base_url() + "/admin-api/system/auth/logout", {}, std::nullopt, std::nullopt};
  HttpRequest put{
      "PUT", fake().base_url() + "/admin-api/sms/tel-info/update", {}, std::string("{}"), std::nullopt};
  HttpRequest del{
      "DELETE", fake().base_url() + "/admin-api/sms/tel-info/delete?id=-5", {}, std::nullopt, std::nullopt};
  // Each request is checked only for a response; the fake's recording is checked below.
  for (const auto& r : {logout, put, del}) ASSERT_TRUE(send(r)) << r.method;
  auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].header("content-type"), std::nullopt);
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "{}");
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[2].query, "id=-5");
  EXPECT_EQ(seen[2].body, "");
}

// A 500 is still a successful result holding a response. The header set as "X-Trace" is found by
// its lowercase name.
TEST_F(HttpClientTest, AnswersOfEveryStatusAreHandedOverWithHeadersAndBody) {
  FakeBackend::Answer html;
  html.status = 500;
  html.headers = {{"Content-Type", "text/html"}, {"X-Trace", "t1"}};
  html.body = "<html>服务器错误</html>";
  fake().queue("GET", "/admin-api/boom", html);
  auto answer = send(get("/admin-api/boom"));
  ASSERT_TRUE(answer) << answer.error().describe();
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, html.body);
  EXPECT_EQ(answer->header("x-trace"), "t1");
  EXPECT_FALSE(answer->body_error.has_value());
}

// Content-Length says 100 but only 5 bytes come before the close. The response is still handed
// over with status 200 and the partial body. `body_error` carries kind "body" and the full
// address, query included.
TEST_F(HttpClientTest, BodyCutShortIsAnAnswerWithABodyError) {
  FakeBackend::Answer cut;
  cut.headers = {{"Content-Length", "100"}, {"Connection", "close"}};
  cut.body = "short";
  fake().queue("GET", "/admin-api/cut", cut);
  auto answer = send(get("/admin-api/cut?x=1"));
  ASSERT_TRUE(answer) << answer.error().describe();
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(answer->body_error.has_value());
  EXPECT_EQ(answer->body_error->kind, "body");
  EXPECT_EQ(answer->body_error->url, fake().base_url() + "/admin-api/cut?x=1");
  EXPECT_EQ(answer->body, "short");
}

// `sid` is limited to /admin-api and is Secure; `theme` covers the whole site. Neither sets a
// domain, so both stay with the host that set them.
TEST_F(HttpClientTest, CookieFromOneAnswerGoesWithLaterRequestsAndToTheHandshake) {
  FakeBackend::Answer login;
  login.headers = {{"Set-Cookie", "sid=abc; Path=/admin-api; Secure; HttpOnly"},
                   {"Set-Cookie", "theme=dark; Path=/"},
                   {"Content-Type", "application/json"}};
  login.body = "{}";
  fake().queue("POST", "/admin-api/system/auth/login", login);
  HttpRequest r{
      "POST", fake().base_url() + "/admin-api/system/auth/login", {}, std::string("{}"), std::nullopt};
  ASSERT_TRUE(send(r));
  ASSERT_TRUE(send(get("/admin-api/system/auth/get-permission-info")));
  ASSERT_TRUE(send(get("/sms/info")));
  const std::string localhost = "https://localhost:" + std::to_string(fake().port());
  ASSERT_TRUE(send(HttpRequest{"GET", localhost + "/admin-api/x", {}, std::nullopt, std::nullopt}));

  auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 4u);
  // The login request itself carried no cookie, since none was stored yet.
  EXPECT_EQ(seen[0].header("cookie"), std::nullopt);
  EXPECT_EQ(seen[1].header("cookie"), "sid=abc; theme=dark");
  // /sms/info is outside /admin-api, so only `theme` goes.
  EXPECT_EQ(seen[2].header("cookie"), "theme=dark");
  EXPECT_EQ(seen[3].header("cookie"), std::nullopt) << "host-only cookies stay with 127.0.0.1";

  EXPECT_EQ(client_->cookie_header_for(fake().base_url() + "/admin-api/x?y=1"), "sid=abc; theme=dark");
  EXPECT_EQ(client_->cookie_header_for(fake().ws_url()), "theme=dark");
  EXPECT_EQ(client_->cookie_header_for("ws://127.0.0.1:" + std::to_string(fake().port()) + "/admin-api/"),
            "theme=dark")
      << "a secure cookie never goes over plain ws";
  // The same port under the name localhost is another host, so it gets nothing.
  EXPECT_EQ(client_->cookie_header_for(localhost + "/admin-api/x"), "");
  // An address that cannot be parsed yields an empty header.
  EXPECT_EQ(client_->cookie_header_for("not a url"), "");
}

// Each case must be caught by `check` and by `send` alike, as a builder error with the request's
// own address.
TEST_F(HttpClientTest, ForbiddenRequestIsRefusedBeforeAnythingLeaves) {
  const auto url = fake().base_url() + "/admin-api/system/auth/get-permission-info";
  struct Case {
    const char* what;
    HttpRequest request;
  };
  const Case cases[] = {
      {"CR LF in a value",
       {"GET", url, {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, std::nullopt, std::nullopt}},
      {"LF in a value", {"GET", url, {{"Authorization", "Bearer a\n"}}, std::nullopt, std::nullopt}},
      {"NUL in a value",
       {"GET", url, {{"Authorization", std::string("Bearer \0a", 9)}}, std::nullopt, std::nullopt}},
      {"space in a name", {"GET", url, {{"tenant id", "409"}}, std::nullopt, std::nullopt}},
      {"bad method", {"GET /x", url, {}, std::nullopt, std::nullopt}},
      {"preparation fault", {"POST", url, {}, std::string("{}"), std::string("body could not be written")}},
      {"not http", {"GET", "ftp://127.0.0.1/x", {}, std::nullopt, std::nullopt}},
      {"control byte in the address", {"GET", url + "?a=\n", {}, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(client_->check(c.request).has_value()) << c.what;
    auto answer = send(c.request);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().kind, "builder") << c.what;
    EXPECT_EQ(answer.error().url, c.request.url) << c.what;
    EXPECT_NE(answer.error().describe().find("kind: builder"), std::string::npos);
  }
  // None of the eight refused requests reached the backend.
  EXPECT_TRUE(fake().requests().empty());
  // The preparation text is carried into `describe()`.
  EXPECT_NE(send(cases[5].request).error().describe().find("body could not be written"), std::string::npos);
}

TEST_F(HttpClientTest, PeerSignedByAnUntrustedCaIsRefused) {
  // Without the fake's CA the handshake fails. The error is of kind "connect", its detail mentions
  // the certificate, and no request is recorded.
  auto untrusting = make_client(std::nullopt);  // the system store only
  auto answer = send(untrusting, get("/admin-api/system/auth/get-permission-info"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, "connect");
  EXPECT_NE(answer.error().detail.find("certificate"), std::string::npos) << answer.error().detail;
  EXPECT_TRUE(fake().requests().empty());

  // A CA file that cannot be read fails `create` itself, and the error names the path.
  HttpClientConfig missing;
  missing.extra_ca_file = "/nonexistent/ca.pem";
  auto created = HttpClient::create(missing);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("/nonexistent/ca.pem"), std::string::npos);
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
  // Ten redirects, /ten/0 through /ten/9 each pointing to the next, end at /ten/10, which answers.
  for (int i = 0; i < 10; ++i)
    fake().queue("GET", "/ten/" + std::to_string(i), redirect_to("/ten/" + std::to_string(i + 1)));
  FakeBackend::Answer done;
  done.body = "arrived";
  fake().queue("GET", "/ten/10", done);
  auto ten = send(get("/ten/0"));
  ASSERT_TRUE(ten) << ten.error().describe();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");

  fake().reset();
  // Eleven redirects: the client fetches /eleven/0 through /eleven/10, which is 11 requests, and
  // refuses to follow the one to /eleven/11.
  for (int i = 0; i < 11; ++i)
    fake().queue("GET", "/eleven/" + std::to_string(i), redirect_to("/eleven/" + std::to_string(i + 1)));
  fake().queue("GET", "/eleven/11", done);
  auto eleven = send(get("/eleven/0"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, "redirect");
  // The error names the address first asked for, and its detail names the last one reached.
  EXPECT_EQ(eleven.error().url, fake().base_url() + "/eleven/0");
  EXPECT_NE(eleven.error().detail.find("last address " + fake().base_url() + "/eleven/10"), std::string::npos)
      << eleven.error().detail;
  auto seen = fake().requests();
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen.back().path, "/eleven/10");
}

TEST_F(HttpClientTest, ConnectionDroppedBeforeTheAnswerFailsWithTheFullAddress) {
  // A fresh client: libcurl retries a request once when a reused connection turns out dead.
  auto fresh = make_client(fake().ca_file());
  FakeBackend::Answer drop;
  // `drop` makes the fake close the connection without any answer.
  drop.drop = true;
  fake().queue("POST", "/admin-api/system/auth/refresh-token", drop);
  const auto url = fake().base_url() + "/admin-api/system/auth/refresh-token?refreshToken=r%2Bt";
  auto answer = send(fresh, HttpRequest{"POST", url, {{"tenant-id", "409"}}, std::nullopt, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, "request");
  EXPECT_EQ(answer.error().url, url);
  const auto text = answer.error().describe();
  EXPECT_NE(text.find(url), std::string::npos) << text;
  EXPECT_NE(text.find("Empty reply"), std::string::npos) << text;

  // Nothing listens on port 1 of loopback, so this fails at connect, and the address appears in
  // the description.
  auto refused = send(fresh, HttpRequest{"GET", "https://127.0.0.1:1/x?q=1", {}, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, "connect");
  EXPECT_NE(refused.error().describe().find("https://127.0.0.1:1/x?q=1"), std::string::npos);
}

TEST_F(HttpClientTest, ManyConcurrentRequestsAllComplete) {
  // One queued answer serves all 40 requests (`times`), each delayed 50 ms, so the transfers
  // overlap.
  constexpr int n = 40;
  FakeBackend::Answer slow;
  slow.delay_ms = 50;
  slow.body = "ok";
  slow.times = n;
  fake().queue("GET", "/admin-api/many", slow);
  std::atomic<int> ok{0};
  std::vector<tovi::rt::TaskHandle> tasks;
  for (int i = 0; i < n; ++i)
    tasks.push_back(rt().spawn_fn([client = client_, i, &ok]() -> Task<void> {
      auto answer = co_await client->send(get("/admin-api/many?i=" + std::to_string(i)));
      if (answer && answer->status == 200 && answer->body == "ok") ok.fetch_add(1);
    }));
  for (auto& t : tasks) ASSERT_TRUE(t.wait_for(30s));
  EXPECT_EQ(ok.load(), n);
  std::set<std::string> queries;
  for (const auto& r : fake().requests()) queries.insert(r.query);
  // Forty distinct queries show that every request reached the backend.
  EXPECT_EQ(queries.size(), static_cast<std::size_t>(n));
}

TEST_F(HttpClientTest, AbortedTaskCancelsItsTransfer) {
  FakeBackend::Answer never;
  // A 120-second delay keeps the transfer running until it is aborted.
  never.delay_ms = 120'000;
  fake().queue("GET", "/admin-api/slow", never);
  std::atomic<bool> resumed{false};
  auto task = rt().spawn_fn([client = client_, &resumed]() -> Task<void> {
    co_await client->send(get("/admin-api/slow"));
    resumed = true;
  });
  // The abort must come while the transfer is really in progress at the backend.
  ASSERT_TRUE(backend_saw(1));
  task.abort();
  ASSERT_TRUE(task.wait_for(10s));
  // The aborted coroutine never resumes past its await.
  EXPECT_FALSE(resumed.load());

  // Aborted before the transfer even started, many times over: nothing leaks or crashes.
  for (int i = 0; i < 20; ++i) {
    // Aborted right after spawning, likely before `send` has started anything.
    auto early =
        rt().spawn_fn([client = client_]() -> Task<void> { co_await client->send(get("/admin-api/x")); });
    early.abort();
    ASSERT_TRUE(early.wait_for(10s));
  }

  // The loser of a first-of wait is cancelled the same way.
  fake().queue("GET", "/admin-api/slow", never);
  auto index = rt().block_on_fn([client = client_]() -> Task<std::size_t> {
    // The `||` operator yields a variant. Index 1 means the 300 ms sleep won, and the send that
    // lost is cancelled.
    auto r = co_await (client->send(get("/admin-api/slow")) || tovi::rt::sleep(300ms));
    co_return r.index();
  });
  EXPECT_EQ(index, 1u);

  // The client goes on serving.
  auto after = send(get("/admin-api/system/auth/get-permission-info"));
  ASSERT_TRUE(after) << after.error().describe();
}

TEST_F(HttpClientTest, ShutdownFailsTheRunningTransferAndEveryLaterOne) {
  FakeBackend::Answer never;
  never.delay_ms = 120'000;
  fake().queue("GET", "/admin-api/slow", never);
  // The blocking send runs on another thread so this one can shut the client down under it.
  auto running = std::async(std::launch::async, [this] { return send(get("/admin-api/slow")); });
  ASSERT_TRUE(backend_saw(1));
  client_->shutdown();
  auto cut = running.get();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, tovi::http::error_kind::shutdown);
  EXPECT_EQ(cut.error().detail, "the HTTP client was shut down");

  // After shutdown, a new request fails at once with the same kind.
  auto later = send(get("/admin-api/system/auth/get-permission-info"));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, tovi::http::error_kind::shutdown);
  client_->shutdown();  // again: nothing left to do
}

TEST_F(HttpClientTest, LargeAnswersArriveWholeWhateverTheirPace) {
  // Larger than any single read: the rest waits in the socket, which the reactor reports only once.
  std::string big;
  // Comma-separated counting numbers until the body reaches at least 3,000,000 bytes.
  for (int i = 0; big.size() < 3'000'000; ++i) big += std::to_string(i) + ',';
  FakeBackend::Answer answer;
  answer.headers = {{"Content-Type", "text/plain"}};
  answer.body = big;
  // The same answer serves three requests, each of which must arrive whole.
  answer.times = 3;
  fake().queue("GET", "/admin-api/big", answer);
  for (int i = 0; i < 3; ++i) {
    auto got = send(get("/admin-api/big"));
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(got->status, 200);
    // `EXPECT_TRUE` rather than `EXPECT_EQ` so that a failure prints two sizes, not megabytes of
    // body.
    EXPECT_TRUE(got->body == big) << "body of " << got->body.size() << " bytes, expected " << big.size();
  }
}

TEST_F(HttpClientTest, RuntimeGoingFirstWithATransferRunningLeavesTheClientSafeToDrop) {
  // A runtime of its own with two workers, so it can be destroyed before the client.
  auto runtime = std::make_unique<tovi::rt::Runtime>(2);
  HttpClientConfig config;
  config.extra_ca_file = fake().ca_file();
  config.executor = runtime->executor();
  auto created = HttpClient::create(std::move(config));
  ASSERT_TRUE(created) << created.error();
  auto client = *created;
  FakeBackend::Answer never;
  never.delay_ms = 120'000;
  fake().queue("GET", "/admin-api/slow", never);
  // A finished request first, so that an idle connection is pooled as well.
  auto first = runtime->block_on_fn([client]() -> Task<std::optional<Result>> {
    co_return co_await client->send(get("/admin-api/system/auth/get-permission-info"));
  });
  ASSERT_TRUE(first && *first);
  // The task handle is discarded; the transfer keeps running on this runtime.
  runtime->spawn_fn([client]() -> Task<void> { co_await client->send(get("/admin-api/slow")); });
  // Two recorded requests: the finished one and the slow one now in progress.
  ASSERT_TRUE(backend_saw(2));
  runtime.reset();  // drops the suspended task; the client must not reach for the context now
  // The client is dropped after its executor is gone, with one pooled and one running connection.
  client.reset();
}

}  // namespace
