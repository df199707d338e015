// The WebSocket client against the fake backend's WSS endpoint on loopback: handshake fields,
// refused upgrades, TLS trust, messages and control frames both ways, and the properties the push
// service's first-of loop relies on (cancelled receives lose nothing; dropping the connection from
// an aborted task is clean).
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/fake_backend.hpp"
#include "ws/ws_client.hpp"

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using tovi::rt::Task;
using tovi::test::FakeBackend;
using tovi::ws::FrameKind;
using tovi::ws::WsConnection;
using tovi::ws::WsOptions;

namespace {

constexpr const char* kToken = "ws-client-test-token";

tovi::rt::Runtime& rt() {
  // OpenSSL set up before the workers start, so its exit handler runs after they have ended and
  // freed their per-thread state (otherwise LeakSanitizer reports that state at exit).
  static const int ssl_ready = OPENSSL_init_ssl(0, nullptr);
  (void)ssl_ready;
  static tovi::rt::Runtime runtime(4);
  return runtime;
}

// Runs a task to its end from the test thread. block_on needs a default-constructible result,
// which the client's results are not.
template <class T>
T run(Task<T> task) {
  auto wrapped = [](Task<T> t) -> Task<std::optional<T>> {
    co_return co_await std::move(t);
  }(std::move(task));
  return std::move(*rt().block_on(std::move(wrapped)));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A loopback port nobody listens on at the moment of asking.
int free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return (int)a.local_endpoint().port();
}

// A bare TLS server (`openssl s_server`) whose certificate, from a CA of its own, names only
// `san`: the fake backend's certificate names 127.0.0.1 and localhost, so it cannot show that a
// certificate for another host is refused.
class TlsPeer {
 public:
  explicit TlsPeer(const std::string& san) {
    dir_ = std::filesystem::temp_directory_path() / ("tovi-ws-peer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    auto d = dir_.string();
    auto sh = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
    ok_ = sh("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 " +
             "-subj /CN=tovi-test-peer-ca -addext basicConstraints=critical,CA:TRUE " +
             "-addext keyUsage=critical,keyCertSign") &&
          sh("cd " + d +
             " && openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=peer") &&
          sh("cd " + d + " && printf 'subjectAltName=" + san +
             "\\n' > ext.cnf && openssl x509 -req -in srv.csr " +
             "-CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 -extfile ext.cnf");
    if (!ok_) return;
    port_ = free_port();
    auto accept = "127.0.0.1:" + std::to_string(port_);
    auto cert = d + "/srv.pem", key = d + "/srv.key";
    std::vector<const char*> argv{"openssl", "s_server",   "-quiet", "-accept",   accept.c_str(),
                                  "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ok_ = ::posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char* const*>(argv.data()),
                         environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Ready once it accepts.
    for (int i = 0; ok_ && i < 500; ++i) {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket sock(io);
      boost::system::error_code ec;
      sock.connect({boost::asio::ip::make_address("127.0.0.1"), (unsigned short)port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(10ms);
    }
    ok_ = false;
  }
  ~TlsPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string ca_file() const { return (dir_ / "ca.pem").string(); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

class WsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    fake().seed_tokens(kToken, "ws-client-test-refresh");
  }

  static FakeBackend& fake() { return FakeBackend::shared(); }
  static std::string url() { return fake().ws_url() + "?token=" + kToken; }
  static WsOptions trusting(std::vector<std::pair<std::string, std::string>> headers = {}) {
    return WsOptions{std::move(headers), fake().ca_file()};
  }

  static std::unique_ptr<WsConnection> connect(WsOptions options = trusting()) {
    auto result = run(WsConnection::connect(url(), std::move(options)));
    if (!result) ADD_FAILURE() << "connect failed: " << result.error().text;
    return result ? std::move(*result) : nullptr;
  }

  static WsConnection::Incoming receive(WsConnection& conn) { return run(conn.receive()); }

  // The next received text, skipping control frames the server may interleave.
  static std::string next_text(WsConnection& conn) {
    for (;;) {
      auto frame = receive(conn);
      if (!frame) return "<error: " + frame.error() + ">";
      if (frame->kind == FrameKind::Text) return frame->data;
      if (frame->kind == FrameKind::Close) return "<closed>";
    }
  }

  static nlohmann::json received_by_server() { return fake().ws_state()["received"]; }

  // Polls the fake until `pred` holds on its WebSocket state (the server sees our frames later
  // than our send completes).
  template <class Pred>
  static bool server_sees(Pred pred) {
    for (int i = 0; i < 500; ++i) {
      if (pred(fake().ws_state())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(WsClient, HandshakeCarriesTheCallersFieldsInOrderAfterTheClientsOwn) {
  auto origin = fake().base_url();
  auto conn =
      connect(trusting({{"User-Agent", "Mozilla/5.0 test"}, {"Origin", origin}, {"Cookie", "a=1; b=x y"}}));
  ASSERT_TRUE(conn);

  auto state = fake().ws_state();
  ASSERT_EQ(state["connections"].size(), 1u);
  const auto& c = state["connections"][0];
  EXPECT_EQ(c["url"].get<std::string>(), std::string("/infra/ws?token=") + kToken);

  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> values;
  for (const auto& h : c["headers"]) {
    names.push_back(lower(h[0].get<std::string>()));
    values[names.back()].push_back(h[1].get<std::string>());
  }
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(pos("user-agent"), (long)names.size());
  EXPECT_LT(pos("sec-websocket-version"), pos("user-agent"));
  EXPECT_EQ(pos("origin"), pos("user-agent") + 1);
  EXPECT_EQ(pos("cookie"), pos("origin") + 1);
  EXPECT_EQ(values["user-agent"], std::vector<std::string>{"Mozilla/5.0 test"});
  EXPECT_EQ(values["origin"], std::vector<std::string>{origin});
  EXPECT_EQ(values["cookie"], std::vector<std::string>{"a=1; b=x y"});
  EXPECT_EQ(values["host"], std::vector<std::string>{"127.0.0.1:" + std::to_string(fake().port())});
}

TEST_F(WsClient, ConnectFailuresAreValuesWithTheStatusOnlyForAnHttpAnswer) {
  struct Case {
    const char* name;
    int refuse_status;  // 0: no refusal queued
    std::string url;
    bool trust_fake_ca;
    std::optional<int> status;
    std::string text_part;
  };
  // A port nobody listens on: bind, note, close.
  int closed_port = free_port();
  const Case cases[] = {
      {"upgrade answered 200", 200, url(), true, 200, "200"},
      {"upgrade answered 401", 401, url(), true, 401, "401"},
      {"untrusted server certificate", 0, url(), false, std::nullopt, "certificate verify failed"},
      {"nothing listening", 0, "wss://127.0.0.1:" + std::to_string(closed_port) + "/infra/ws", true,
       std::nullopt, "refused"},
      {"URL without a valid request", 0, fake().ws_url() + "?token=a b", true, std::nullopt, "URL error"},
      {"plain ws scheme", 0, "ws://127.0.0.1:1/x", true, std::nullopt, "URL error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().seed_tokens(kToken, "r");
    if (c.refuse_status) fake().refuse_next_upgrade(c.refuse_status);
    WsOptions options;
    if (c.trust_fake_ca) options.extra_ca_file = fake().ca_file();
    auto result = run(WsConnection::connect(c.url, options));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().http_status, c.status);
    EXPECT_NE(result.error().text.find(c.text_part), std::string::npos) << result.error().text;
    EXPECT_EQ(result.error().text.find("token="), std::string::npos)
        << "the URL's token leaked into the error";
  }
}

TEST_F(WsClient, RefusesACertificateForAnotherHostEvenFromATrustedCa) {
  TlsPeer peer("DNS:not-this-host.example");
  ASSERT_TRUE(peer.ok()) << "could not start openssl s_server";
  auto port = std::to_string(peer.port());
  // By address (matched against IP entries) and by name (matched against DNS entries).
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto result =
        run(WsConnection::connect("wss://" + host + ":" + port + "/infra/ws", WsOptions{{}, peer.ca_file()}));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text.find("mismatch"), std::string::npos) << result.error().text;
  }
}

TEST_F(WsClient, RefusesHeaderFieldsThatWouldBreakTheRequest) {
  for (auto header : std::vector<std::pair<std::string, std::string>>{
           {"Cookie", "a=1\r\nX-Injected: yes"}, {"Cookie", std::string("a\0b", 3)}, {"Bad Name", "v"}}) {
    auto result = run(WsConnection::connect(url(), trusting({header})));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().http_status);
  }
  EXPECT_EQ(fake().ws_state()["connections"].size(), 0u);
}

TEST_F(WsClient, MissingExtraCaFileIsAConnectError) {
  auto result = run(WsConnection::connect(url(), WsOptions{{}, "/nonexistent/ca.pem"}));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("/nonexistent/ca.pem"), std::string::npos) << result.error().text;
}

TEST_F(WsClient, TextsTravelBothWays) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  EXPECT_EQ(fake().push("{\"type\":\"REC_SMS\"}"), 1);
  EXPECT_EQ(next_text(*conn), "{\"type\":\"REC_SMS\"}");

  auto sent = run(conn->send_text("ping"));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(next_text(*conn), "pong");

  const std::string open = R"({"type":"SMS_LIST_NOTICE_OPEN"})";
  ASSERT_TRUE(run(conn->send_text(open)));
  ASSERT_TRUE(server_sees([&](const nlohmann::json& s) { return s["received"].size() >= 2; }));
  auto received = received_by_server();
  EXPECT_EQ(received[0], (nlohmann::json{{"kind", "text"}, {"data", "ping"}}));
  EXPECT_EQ(received[1], (nlohmann::json{{"kind", "text"}, {"data", open}}));
}

TEST_F(WsClient, PingGetsAPongFrame) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(run(conn->send_ping()));
  auto frame = receive(*conn);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->kind, FrameKind::Pong);
  EXPECT_EQ(frame->data, "");
  EXPECT_EQ(frame->debug(), "Pong([])");
  ASSERT_TRUE(server_sees([](const nlohmann::json& s) { return s["received"].size() == 1; }));
  EXPECT_EQ(received_by_server()[0]["kind"], "ping");
}

TEST_F(WsClient, WritesFromTwoCoroutinesAreTakenInTurn) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  constexpr int kEach = 40;
  auto writer = [](WsConnection* c, std::string prefix) -> Task<int> {
    int ok = 0;
    for (int i = 0; i < kEach; ++i) {
      auto text = prefix + std::to_string(i);
      if (co_await c->send_text(text)) ++ok;
      if (i % 8 == 0 && co_await c->send_ping()) ++ok;
    }
    co_return ok;
  };
  auto [a, b] = rt().block_on_fn([&]() -> Task<std::tuple<int, int>> {
    co_return co_await (writer(conn.get(), "a") && writer(conn.get(), "b"));
  });
  EXPECT_EQ(a, kEach + kEach / 8);
  EXPECT_EQ(b, kEach + kEach / 8);
  ASSERT_TRUE(
      server_sees([&](const nlohmann::json& s) { return s["received"].size() == 2u * (kEach + kEach / 8); }));
  // Each writer's texts arrive whole and in its own order.
  std::vector<std::string> as, bs;
  for (const auto& r : received_by_server()) {
    if (r["kind"] != "text") continue;
    auto d = r["data"].get<std::string>();
    (d[0] == 'a' ? as : bs).push_back(d.substr(1));
  }
  ASSERT_EQ(as.size(), (size_t)kEach);
  ASSERT_EQ(bs.size(), (size_t)kEach);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(as[i], std::to_string(i));
    EXPECT_EQ(bs[i], std::to_string(i));
  }
}

TEST_F(WsClient, ServerCloseEndsWithACloseFrameThenErrors) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  fake().push("last");
  EXPECT_EQ(next_text(*conn), "last");
  fake().close_ws();
  auto frame = receive(*conn);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->kind, FrameKind::Close);
  EXPECT_EQ(frame->close_code, 1000);
  auto after = receive(*conn);
  EXPECT_FALSE(after);
  EXPECT_FALSE(run(conn->send_text("too late")));
}

TEST_F(WsClient, ServerDropEndsWithAnErrorOrEndOfStream) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  fake().drop_ws();
  auto frame = receive(*conn);
  if (frame) {
    EXPECT_EQ(frame->kind, FrameKind::Close);
    EXPECT_FALSE(frame->close_code);
  } else {
    EXPECT_FALSE(frame.error().empty());
  }
  EXPECT_FALSE(receive(*conn));
}

// The push service waits for the first of a timer, its outgoing queue and a received frame, which
// cancels the losers every time: a receive cancelled over and over must neither break the
// connection nor lose or reorder a frame.
TEST_F(WsClient, ReceiveCancelledByAFirstOfManyTimesLosesNothing) {
  auto conn = connect();
  ASSERT_TRUE(conn);
  constexpr int kTexts = 25;
  std::atomic<int> timer_wins{0};
  std::vector<std::string> got;
  std::atomic<bool> done{false};
  auto task = rt().spawn_fn([&]() -> Task<void> {
    while ((int)got.size() < kTexts) {
      auto r = co_await (conn->receive() || tovi::rt::sleep(1ms));
      if (r.index() == 1) {
        ++timer_wins;
        continue;
      }
      auto& frame = std::get<0>(r);
      if (!frame) break;
      if (frame->kind == FrameKind::Text) got.push_back(frame->data);
    }
    done = true;
  });
  for (int i = 0; i < kTexts; ++i) {
    fake().push("m" + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
  }
  bool finished = task.wait_for(20s);
  if (!finished) {  // stop it before `conn` and the counters go out of scope
    task.abort();
    task.wait_for(5s);
  }
  ASSERT_TRUE(finished) << "received " << got.size() << " of " << kTexts << " texts";
  ASSERT_TRUE(done);
  ASSERT_EQ(got.size(), (size_t)kTexts);
  for (int i = 0; i < kTexts; ++i) EXPECT_EQ(got[i], "m" + std::to_string(i));
  EXPECT_GT(timer_wins.load(), kTexts);

  // And the connection still works both ways.
  ASSERT_TRUE(run(conn->send_text("ping")));
  EXPECT_EQ(next_text(*conn), "pong");
}

// A server that takes the TCP connection and then never answers: the connect has no time limit of
// its own, so an abort of the owning task must be what ends it.
TEST_F(WsClient, AbortEndsAConnectThatNeverHearsBack) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto silent_url = "wss://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/infra/ws";
  std::atomic<bool> returned{false};
  auto task = rt().spawn_fn([&]() -> Task<void> {
    auto result = co_await WsConnection::connect(silent_url, trusting());
    returned = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(task.is_finished());
  task.abort();
  ASSERT_TRUE(task.wait_for(5s)) << "the abort did not reach the pending handshake";
  EXPECT_FALSE(returned);
}

// The owning task is aborted while it waits for a frame and its connection is destroyed with it:
// the TCP connection goes down, the reader ends, and nothing is touched after it is freed.
TEST_F(WsClient, AbortedOwnerMidReceiveDropsTheConnectionCleanly) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fake().reset();
    fake().seed_tokens(kToken, "r");
    std::atomic<bool> waiting{false};
    std::atomic<bool> resumed{false};
    auto task = rt().spawn_fn([&]() -> Task<void> {
      auto conn = co_await WsConnection::connect(url(), trusting());
      if (!conn) co_return;
      waiting = true;
      for (;;) {
        auto frame = co_await (*conn)->receive();
        if (!frame) break;
      }
      resumed = true;
    });
    for (int i = 0; i < 500 && !waiting; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(waiting);
    if (round == 1) fake().push("in flight while aborting");
    task.abort();
    ASSERT_TRUE(task.wait_for(5s));
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(server_sees([](const nlohmann::json& s) { return s["open"] == 0; }))
        << "the server still has the connection open";
  }
}

}  // namespace
