// Self-test of the fake backend: real libcurl and a real Beast WSS client against the node process,
// each trusting only its test CA; the control API and the backend habits other tests rely on.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_backend.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using nlohmann::json;
using tovi::test::FakeBackend;

namespace {

// --- a plain libcurl client -------------------------------------------------------------------------

struct HttpResult {
  // The libcurl transfer result. A TLS or connection failure shows here even when no HTTP answer
  // arrived.
  CURLcode code = CURLE_OK;
  // The HTTP status, which stays 0 when the transfer produced no response.
  long status = 0;
  std::string body;
  // Parses the body as JSON and throws on a non-JSON body such as the queued "busy".
  json envelope() const { return json::parse(body); }
};

// Write callback: appends each chunk to the string passed as WRITEDATA. Returning the full byte
// count tells libcurl that all bytes were taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// `trust_test_ca` false: the system's trust store only, which must not know the test CA.
HttpResult http(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                const std::string& body = {}, bool trust_test_ca = true) {
  // One easy handle per call: set headers, TLS trust and body, perform, read the status, then free
  // the header list and the handle.
  HttpResult result;
  CURL* c = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // CUSTOMREQUEST sends the verb text as given, so PUT and DELETE go out with a body set through
  // POSTFIELDS.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (trust_test_ca) {
    curl_easy_setopt(c, CURLOPT_CAINFO, FakeBackend::shared().ca_file().c_str());
    // Clearing CAPATH makes the single CA file the only trust source; otherwise a default
    // certificate directory could also be consulted.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // The body is set only when non-empty. The explicit size keeps libcurl from measuring the body
  // with strlen.
  if (!body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
  result.code = curl_easy_perform(c);
  // Read after perform. After a failed transfer the status stays at the 0 set above.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return result;
}

// A backend call the way the client makes it: tenant header, bearer token when given.
HttpResult api(const std::string& method, const std::string& path_and_query, const std::string& token = {},
               const std::string& json_body = {}) {
  std::vector<std::string> headers;
  // Header order is Authorization, tenant-id, then content-type; the recorded-header order check
  // further down relies on it.
  if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
  headers.push_back("tenant-id: 409");
  if (!json_body.empty()) headers.push_back("content-type: application/json");
  return http(method, FakeBackend::shared().base_url() + path_and_query, headers, json_body);
}

class FakeBackendTest : public ::testing::Test {
 protected:
  // All tests share one backend process, so each starts from a reset, clearing recorded requests
  // and other state left by earlier tests.
  void SetUp() override { backend().reset(); }
  static FakeBackend& backend() { return FakeBackend::shared(); }
};

// --- libcurl ----------------------------------------------------------------------------------------

TEST_F(FakeBackendTest, CurlReachesItTrustingOnlyItsCa) {
  // A live token is needed because the dept list answers 401 without one.
  auto tokens = backend().login();
  auto trusted = api("GET", "/admin-api/system/dept/simple-list", tokens.access);
  ASSERT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
  EXPECT_EQ(trusted.status, 200);
  json env = trusted.envelope();
  EXPECT_EQ(env["code"], 0);
  ASSERT_TRUE(env["data"].is_array());
  EXPECT_EQ(env["data"][0], json::parse(R"({"id":100,"name":"总部","parentId":0})"));

  // Without the test CA, verification must fail with CURLE_PEER_FAILED_VERIFICATION. This shows
  // the server's certificate chains only to the test CA and not to the system store.
  auto untrusted = http("GET", backend().base_url() + "/admin-api/system/dept/simple-list", {}, {}, false);
  EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.code);
}

TEST_F(FakeBackendTest, RejectionsComeAsEnvelopesWithHttp200) {
  auto live = backend().login();
  // Registers a token the backend already holds as expired, for the "expired token" case below.
  backend().control("POST", "/tokens", {{"accessToken", "expired-access"}, {"expireAccess", true}});
  const std::string url = backend().base_url() + "/admin-api/sms/info/page?pageSize=10&pageNo=1";

  struct Case {
    const char* name;
    std::vector<std::string> headers;
    int code;
    const char* msg;
  };
  // The "no tenant" case carries a live token yet gets 400, so the tenant check comes before the
  // token check. Every rejection still arrives as HTTP 200 with the reason in the envelope.
  const Case cases[] = {
      {"no tenant", {"Authorization: Bearer " + live.access}, 400, "请求的租户标识未传递，请进行排查"},
      {"no token", {"tenant-id: 409"}, 401, "账号未登录"},
      {"unknown token", {"Authorization: Bearer nobody", "tenant-id: 409"}, 401, "账号未登录"},
      {"expired token", {"Authorization: Bearer expired-access", "tenant-id: 409"}, 401, "账号未登录"},
      {"live token", {"Authorization: Bearer " + live.access, "tenant-id: 409"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = http("GET", url, c.headers);
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    json env = r.envelope();
    EXPECT_EQ(env["code"], c.code);
    EXPECT_EQ(env["msg"], c.msg);
    if (c.code != 0) {
      EXPECT_TRUE(env["data"].is_null());
    }
  }
}

// A wrong password gives a business code in the envelope. An unknown refresh token gives 400. A
// good refresh issues a new access token and retires the old one, which now gets 401. Once refresh
// tokens are expired, renewal gives 401 with its own message.
TEST_F(FakeBackendTest, SignInAndRenewalFollowTheBackend) {
  auto bad = api("POST", "/admin-api/system/auth/login", {}, R"({"username":"admin","password":"wrong"})");
  EXPECT_EQ(bad.envelope()["code"], 1002000000);

  json login =
      api("POST", "/admin-api/system/auth/login", {}, R"({"username":"admin","password":"admin123"})")
          .envelope();
  ASSERT_EQ(login["code"], 0);
  const json& data = login["data"];
  for (const char* key : {"userId", "accessToken", "refreshToken", "expiresTime"})
    EXPECT_TRUE(data.contains(key)) << key;
  std::string access = data["accessToken"], refresh = data["refreshToken"];

  json unknown = api("POST", "/admin-api/system/auth/refresh-token?refreshToken=nope").envelope();
  EXPECT_EQ(unknown["code"], 400);
  EXPECT_EQ(unknown["msg"], "无效的刷新令牌");

  json renewed = api("POST", "/admin-api/system/auth/refresh-token?refreshToken=" + refresh).envelope();
  ASSERT_EQ(renewed["code"], 0);
  std::string new_access = renewed["data"]["accessToken"];
  EXPECT_NE(new_access, access);
  EXPECT_EQ(api("GET", "/admin-api/system/dept/simple-list", access).envelope()["code"], 401);
  EXPECT_EQ(api("GET", "/admin-api/system/dept/simple-list", new_access).envelope()["code"], 0);
  json state = backend().control("GET", "/state");
  // After the refresh, the backend holds exactly one access token, the new one.
  EXPECT_EQ(state["accessTokens"], json::array({new_access}));

  backend().expire_refresh_tokens();
  std::string new_refresh = renewed["data"]["refreshToken"];
  json expired = api("POST", "/admin-api/system/auth/refresh-token?refreshToken=" + new_refresh).envelope();
  EXPECT_EQ(expired["code"], 401);
  EXPECT_EQ(expired["msg"], "刷新令牌已过期");
}

TEST_F(FakeBackendTest, QueuedAnswersReplaceTheBackendAndRequestsAreRecorded) {
  // Queued for two uses. The first two requests get 503 "busy", even with a query string appended,
  // and the third falls through to the backend, which answers 401 because no token is sent.
  backend().queue("GET", "/admin-api/system/notify-message/get-unread-count",
                  {.status = 503, .headers = {{"X-Fake", "yes"}}, .body = "busy", .times = 2});
  for (int i = 0; i < 2; ++i) {
    auto r = api("GET", "/admin-api/system/notify-message/get-unread-count?x=1");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
  }
  EXPECT_EQ(api("GET", "/admin-api/system/notify-message/get-unread-count").envelope()["code"], 401);

  backend().queue("POST", "/admin-api/system/auth/logout", {.drop = true});
  // A dropped connection shows up in libcurl as CURLE_GOT_NOTHING, not as an HTTP status.
  EXPECT_EQ(api("POST", "/admin-api/system/auth/logout").code, CURLE_GOT_NOTHING);

  api("PUT", "/admin-api/sms/tel-info/update?a=1&b=%2B", "tok", R"({"id":1})");
  auto requests = backend().requests();  // control calls above are not among them
  // Five requests were recorded: three unread-count requests, one logout and this PUT.
  ASSERT_EQ(requests.size(), 5u);
  const auto& put = requests.back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.path, "/admin-api/sms/tel-info/update");
  // The query is recorded raw, so "%2B" is not decoded.
  EXPECT_EQ(put.query, "a=1&b=%2B");
  EXPECT_EQ(put.body, R"({"id":1})");
  // Header lookup ignores case, so "AUTHORIZATION" finds "Authorization".
  EXPECT_EQ(put.header("AUTHORIZATION"), "Bearer tok");
  std::vector<std::string> names;
  for (const auto& [name, value] : put.headers) names.push_back(name);
  // Returns the index of a name, or names.size() when it is absent.
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("Authorization"), at("tenant-id"));  // received order and spelling kept
  EXPECT_LT(at("tenant-id"), at("content-type"));
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[2].query, "");
}

// Control calls that break the control API throw a runtime_error whose text carries the HTTP
// status. Neither call is recorded among backend requests.
TEST_F(FakeBackendTest, MalformedControlRequestsFailLoudly) {
  try {
    backend().control("POST", "/queue", {{"path", "/admin-api/x?y=1"}, {"method", "GET"}});
    ADD_FAILURE() << "a path with a query was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 400"), std::string::npos) << e.what();
  }
  EXPECT_THROW(backend().control("POST", "/no-such-thing"), std::runtime_error);
  EXPECT_TRUE(backend().requests().empty());
}

// Paging and filters run over the sample data. Page 2 of size 7 starts at item 7 of the 100-item
// page, so index 0 there equals index 7 here. The content filter matches a substring and ownerId
// matches exactly, giving fewer results than the unfiltered total.
TEST_F(FakeBackendTest, ListsPageAndFilterTheSampleData) {
  auto token = backend().login().access;
  json all =
      api("GET",
          "/admin-api/sms/info/page?pageSize=100&pageNo=1&tel=&sendTel=&type=&content=&createTime=&ownerId=",
          token)
          .envelope();
  ASSERT_EQ(all["code"], 0);
  const int total = all["data"]["total"];
  EXPECT_GE(total, 300);
  EXPECT_EQ(all["data"]["list"].size(), 100u);

  json second = api("GET", "/admin-api/sms/info/page?pageSize=7&pageNo=2", token).envelope();
  EXPECT_EQ(second["data"]["list"].size(), 7u);
  EXPECT_EQ(second["data"]["list"][0], all["data"]["list"][7]);

  // "验证码", percent-encoded as the client sends it
  json codes =
      api("GET",
          "/admin-api/sms/info/page?pageSize=100&pageNo=1&content=%E9%AA%8C%E8%AF%81%E7%A0%81&ownerId=103",
          token)
          .envelope();
  ASSERT_GT(codes["data"]["list"].size(), 0u);
  EXPECT_LT(codes["data"]["total"].get<int>(), total);
  for (const auto& m : codes["data"]["list"]) {
    EXPECT_NE(m["content"].get<std::string>().find("验证码"), std::string::npos);
    EXPECT_EQ(m["ownerId"], 103);
  }

  json cards =
      api("GET", "/admin-api/sms/tel-info/pageWithTrade?pageSize=10&pageNo=1&tel=&iccid=&ownerId=", token)
          .envelope();
  EXPECT_GE(cards["data"]["total"].get<int>(), 24);
  json dicts = api("GET", "/admin-api/system/dict-data/simple-list", token).envelope();
  EXPECT_TRUE(std::any_of(dicts["data"].begin(), dicts["data"].end(),
                          [](const json& d) { return d["dictType"] == "sms_phone_status"; }));
}

// --- Beast WSS --------------------------------------------------------------------------------------

// A WebSocket client over TLS that trusts only the test CA and checks the address in the certificate.
class WssClient {
 public:
  WssClient() : ctx_(make_context()), ws_(io_, ctx_) {}

  // Connects and performs the upgrade; the handshake answer lands in `response`.
  beast::error_code open(const std::string& target) {
    auto& tls = ws_.next_layer();
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                     static_cast<unsigned short>(FakeBackend::shared().port()));
    auto ec = run([&](auto h) { beast::get_lowest_layer(ws_).async_connect(endpoint, h); });
    if (!ec) ec = run([&](auto h) { tls.async_handshake(ssl::stream_base::client, h); });
    // The decorator adds User-Agent and Origin to the upgrade request; the push test checks that
    // the backend recorded this Origin.
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "tovi-test");
      req.set(beast::http::field::origin, "https://127.0.0.1");
    }));
    // The Host header includes the port, as a browser would send it for a non-default port.
    const std::string host = "127.0.0.1:" + std::to_string(FakeBackend::shared().port());
    if (!ec) ec = run([&](auto h) { ws_.async_handshake(response, host, target, h); });
    return ec;
  }

  beast::error_code send(const std::string& text) {
    // Sends one text message; the buffer refers to text, which lives until run returns.
    return run([&](auto h) { ws_.async_write(asio::buffer(text), h); });
  }

  beast::error_code ping(const std::string& payload) {
    // ping_data holds at most 125 bytes, the control-frame payload limit, so a longer payload
    // cannot be sent.
    websocket::ping_data data(payload.c_str());
    return run([&](auto h) { ws_.async_ping(data, h); });
  }

  // The next text message, or the error that ended the wait.
  beast::error_code receive(std::string& text) {
    // A fresh buffer per call, so text holds only this message. On error, text holds whatever was
    // read, usually nothing.
    beast::flat_buffer buffer;
    auto ec = run([&](auto h) { ws_.async_read(buffer, h); });
    text = beast::buffers_to_string(buffer.data());
    return ec;
  }

  // Holds the peer's close code and reason, set once a read has ended with
  // websocket::error::closed.
  websocket::close_reason close_reason() const { return ws_.reason(); }

  // Filled by the upgrade handshake even when the upgrade is declined, so the refusal's status and
  // body can be checked.
  websocket::response_type response;

 private:
  static ssl::context make_context() {
    ssl::context ctx(ssl::context::tls_client);
    // Only the test CA is loaded; no default verify paths are added.
    ctx.load_verify_file(FakeBackend::shared().ca_file());
    return ctx;
  }

  // Runs one asynchronous operation to its end, giving up after a generous limit so a silent peer
  // fails the test instead of hanging it.
  template <class Start>
  beast::error_code run(Start start) {
    // Starts as timed_out so a handler that never runs leaves that result.
    beast::error_code result = asio::error::timed_out;
    bool done = false;
    // The trailing auto&&... absorbs extra arguments such as a byte count, so one handler fits
    // connect, handshake, read and write.
    start([&](beast::error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    // restart is needed because the previous run left io_ stopped, and run_for would otherwise
    // return at once.
    io_.restart();
    io_.run_for(std::chrono::seconds(20));
    if (!done) {
      beast::error_code ignored;
      // Closing the socket makes the pending operation complete with an error. Running io_ to the
      // end lets that handler fire now, instead of later against result and done, which are locals
      // captured by reference.
      beast::get_lowest_layer(ws_).close(ignored);
      io_.restart();
      io_.run();
      return asio::error::timed_out;
    }
    return result;
  }

  asio::io_context io_;
  ssl::context ctx_;
  websocket::stream<ssl::stream<asio::ip::tcp::socket>> ws_;
};

// A ping frame is answered by the WebSocket layer itself, while the text "ping" gets a text
// "pong". push returns how many open sockets it reached, here 1. ws_state records the frames in
// arrival order.
TEST_F(FakeBackendTest, BeastWssHandshakePingAndPush) {
  auto token = backend().login().access;
  WssClient client;
  ASSERT_FALSE(client.open("/infra/ws?token=" + token)) << "handshake failed";

  ASSERT_FALSE(client.ping("hi"));
  ASSERT_FALSE(client.send("ping"));
  std::string text;
  ASSERT_FALSE(client.receive(text));
  EXPECT_EQ(text, "pong");

  const std::string notice = R"({"type":"REC_SMS","content":"{\"id\":1}"})";
  EXPECT_EQ(backend().push(notice), 1);
  ASSERT_FALSE(client.receive(text));
  EXPECT_EQ(text, notice);

  json ws = backend().ws_state();
  EXPECT_EQ(ws["open"], 1);
  EXPECT_EQ(ws["received"], json::parse(R"([{"kind":"ping","data":"hi"},{"kind":"text","data":"ping"}])"));
  ASSERT_EQ(ws["connections"].size(), 1u);
  EXPECT_EQ(ws["connections"][0]["url"], "/infra/ws?token=" + token);
  bool origin_seen = false;
  for (const auto& h : ws["connections"][0]["headers"]) {
    if (h[0] == "Origin" && h[1] == "https://127.0.0.1") origin_seen = true;
  }
  EXPECT_TRUE(origin_seen);
}

// Adding a message through control both stores it and announces it to the one open socket. The
// notice's content is a JSON string holding the new id. A one-item page then returns that same
// message first.
TEST_F(FakeBackendTest, ReceivedSmsIsStoredAndAnnounced) {
  auto token = backend().login().access;
  WssClient client;
  ASSERT_FALSE(client.open("/infra/ws?token=" + token));
  json added = backend().control("POST", "/sms", {{"content", "【测试】您的验证码为：654321"}});
  EXPECT_EQ(added["sent"], 1);

  std::string text;
  ASSERT_FALSE(client.receive(text));
  json notice = json::parse(text);
  EXPECT_EQ(notice["type"], "REC_SMS");
  ASSERT_TRUE(notice["content"].is_string());  // JSON carried as a string
  EXPECT_EQ(json::parse(notice["content"].get<std::string>())["id"], added["id"]);

  json newest = api("GET", "/admin-api/sms/info/page?pageSize=1&pageNo=1", token).envelope();
  EXPECT_EQ(newest["data"]["list"][0]["id"], added["id"]);
  EXPECT_EQ(newest["data"]["list"][0]["content"], "【测试】您的验证码为：654321");
}

// An unknown token is declined with a plain HTTP 200 and an empty body. refuse_next_upgrade(503)
// declines exactly one attempt. Each client lives in its own block, so its socket is gone before
// the next attempt.
TEST_F(FakeBackendTest, UpgradesAreRefusedWithPlainHttpAnswers) {
  {
    WssClient client;  // a token the backend does not know: plain 200, empty body
    EXPECT_EQ(client.open("/infra/ws?token=unknown"), websocket::error::upgrade_declined);
    EXPECT_EQ(client.response.result_int(), 200);
    EXPECT_TRUE(client.response.body().empty());
  }
  auto token = backend().login().access;
  backend().refuse_next_upgrade(503);
  {
    WssClient client;
    EXPECT_EQ(client.open("/infra/ws?token=" + token), websocket::error::upgrade_declined);
    EXPECT_EQ(client.response.result_int(), 503);
  }
  WssClient client;  // the refusal was for one upgrade only
  EXPECT_FALSE(client.open("/infra/ws?token=" + token));
  // Only the final, accepted client counts as open.
  EXPECT_EQ(backend().ws_state()["open"], 1);
}

TEST_F(FakeBackendTest, SocketsCanBeClosedOrDropped) {
  auto token = backend().login().access;
  WssClient closed;
  ASSERT_FALSE(closed.open("/infra/ws?token=" + token));
  // 1006 is reserved by the WebSocket standard for closures without a close frame, so the backend
  // refuses to send it.
  EXPECT_THROW(backend().close_ws(1006), std::runtime_error);  // not a code a close frame may carry
  backend().close_ws(4001);
  // The count drops as soon as the close starts, before the client has read the close frame.
  EXPECT_EQ(backend().ws_state()["open"], 0);  // a closing socket no longer counts
  std::string text;
  EXPECT_EQ(closed.receive(text), websocket::error::closed);
  EXPECT_EQ(closed.close_reason().code, 4001);

  WssClient dropped;
  ASSERT_FALSE(dropped.open("/infra/ws?token=" + token));
  backend().drop_ws();
  auto ec = dropped.receive(text);
  // A drop ends the read with a transport error. It is neither a clean close nor the client's own
  // timeout, which shows the socket was cut without a close frame.
  EXPECT_TRUE(ec && ec != websocket::error::closed && ec != asio::error::timed_out) << ec.message();
  EXPECT_EQ(backend().ws_state()["open"], 0);
}

}  // namespace
