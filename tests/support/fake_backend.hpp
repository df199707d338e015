// Starts the fake backend (tests/fake_backend/server.mjs) once per test binary and drives it through
// its control API under /__fake/, over HTTPS that trusts only the backend's own test CA.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::test {

class FakeBackend {
 public:
  // One process per test binary, started on first use and stopped at exit. Throws
  // std::runtime_error when it cannot be started (the test then fails with that message).
  static FakeBackend& shared();

  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:PORT"
  std::string ws_url() const;    // "wss://127.0.0.1:PORT/infra/ws"
  const std::string& ca_file() const { return ca_file_; }

  // Scripted answers, recorded traffic, sessions and refusals cleared; sample data as at start.
  void reset();

  struct Answer {
    int status = 200;
    // Exactly these headers when any are given; otherwise a JSON content type.
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    int delay_ms = 0;
    bool drop = false;  // close the connection without answering
    int times = 1;
  };
  // The next `answer.times` requests with this method and path (without query) get `answer`.
  void queue(std::string_view method, std::string_view path, const Answer& answer);

  struct Request {
    std::string method, path, query;                           // query raw, without '?'
    std::vector<std::pair<std::string, std::string>> headers;  // received order and spelling
    std::string body;
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
  };
  // Backend requests since the last reset, in arrival order.
  std::vector<Request> requests();

  // Raw access to /__fake/*: `path` is below /__fake (e.g. "/ws/push"); a null body sends none.
  // Throws std::runtime_error on a transport failure or a non-2xx answer.
  nlohmann::json control(std::string_view method, std::string_view path,
                         const nlohmann::json& body = nullptr);

  // The next `times` WebSocket upgrades get an ordinary HTTP answer instead.
  void refuse_next_upgrade(int status, std::string_view body = "", int times = 1);
  int push(std::string_view text);  // to every open socket; returns how many got it
  void close_ws(int code = 1000);
  void drop_ws();             // TCP connections destroyed, no close frame
  nlohmann::json ws_state();  // {"open","connections","received"}

  struct Tokens {
    std::string access;
    std::string refresh;
    std::int64_t user_id = 0;
  };
  void seed_tokens(std::string_view access, std::string_view refresh);
  void expire_access_tokens();   // every access token answers 401 from now on
  void expire_refresh_tokens();  // every renewal answers 401 "刷新令牌已过期"
  // A live session for "admin" made through the control API (no backend request is recorded).
  Tokens login();

 private:
  FakeBackend() = default;
  void start();

  int pid_ = -1;
  int stdin_fd_ = -1;  // closing it makes the server exit
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

}  // namespace tovi::test
