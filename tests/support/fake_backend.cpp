// Launches the fake backend's node process, reads its ready line and talks to its control API with
// libcurl, trusting only the CA the process made.
#include "support/fake_backend.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovi::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);

// Every failure in this file ends here, so each one surfaces as a std::runtime_error whose message
// starts with "fake backend: ".
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("fake backend: " + what); }

// Case-insensitive equality for header names; each byte goes through unsigned char so values above
// 127 never reach tolower as negative numbers.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// libcurl write callback: appends each chunk to the std::string set as CURLOPT_WRITEDATA and
// reports every byte taken, since a smaller count would make libcurl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Reads one line from `fd`, giving up at `deadline`; returns what came before the end of the stream
// if the process closed it first.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The poll wait shrinks to what is left of the deadline on each turn; a poll timeout (r == 0)
    // loops back here and throws.
    if (left.count() <= 0) fail("no ready line within the start timeout");
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // A signal that interrupts poll or read is not a failure; the loop retries with the time left.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail(std::string("poll: ") + std::strerror(errno));
    if (r == 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of stream means the process closed its stdout, so the partial line is returned and the
    // caller's parse rejects it.
    if (n <= 0) return line;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

// start() runs before the pointer is stored, so when it throws the instance stays empty and the
// next call tries again. The static unique_ptr destroys the backend at program exit, which stops
// the process.
FakeBackend& FakeBackend::shared() {
  static std::mutex mutex;
  static std::unique_ptr<FakeBackend> instance;
  std::lock_guard lock(mutex);
  if (!instance) {
    std::unique_ptr<FakeBackend> backend(new FakeBackend);
    backend->start();
    instance = std::move(backend);
  }
  return *instance;
}

void FakeBackend::start() {
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const char* node_env = std::getenv("TOVI_NODE");
  // An unset or empty TOVI_NODE falls back to "node", which posix_spawnp looks up on PATH.
  std::string node = node_env && *node_env ? node_env : "node";
  std::string script = std::string(TOVI_SOURCE_DIR) + "/tests/fake_backend/server.mjs";

  // Both pipes are close-on-exec so the child keeps none of the parent's ends; the dup2 actions
  // still give it stdin and stdout, because a descriptor made by dup2 does not carry that flag.
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    fail(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

  // --exit-with-stdin makes the server quit when its stdin closes, which is why stdin_fd_ stays
  // open for the backend's whole life.
  std::vector<std::string> args = {node, script, "--exit-with-stdin"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // With the parent's copies of the child's ends closed, read_line sees end of stream once the
  // child's stdout closes. The kept ends are stored before rc is checked, so the destructor closes
  // them even after a failed spawn.
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  if (rc != 0) fail("cannot start " + node + ": " + std::strerror(rc));
  pid_ = pid;

  std::string line = read_line(stdout_fd_, std::chrono::steady_clock::now() + kStartTimeout);
  // Parsed without exceptions: malformed text yields a discarded value, which the check below
  // turns into a failure naming the line and the script.
  nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
  if (ready.is_discarded() || !ready.is_object() || !ready.contains("port") || !ready.contains("caFile")) {
    fail("unexpected ready line \"" + line + "\" from " + script +
         " (has scripts/install-deps run npm ci in tests/fake_backend?)");
  }
  port_ = ready["port"].get<int>();
  ca_file_ = ready["caFile"].get<std::string>();
}

// Closing stdin first lets the server leave on its own. SIGTERM follows, then waitpid is polled
// every 10 ms for up to 3 seconds before SIGKILL and a blocking wait, so the child is reaped
// either way.
FakeBackend::~FakeBackend() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string FakeBackend::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string FakeBackend::ws_url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/infra/ws"; }

nlohmann::json FakeBackend::control(std::string_view method, std::string_view path,
                                    const nlohmann::json& body) {
  // Example: "/reset" becomes "/__fake/reset", while "/__fake/ws" is used as given.
  std::string full_path = path.starts_with("/__fake/") ? std::string(path) : "/__fake" + std::string(path);
  std::string what = std::string(method) + " " + full_path;
  std::string url = base_url() + full_path;

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) fail(what + ": curl_easy_init failed");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::string payload;
  std::string answer;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  // Peer and host name are both verified against the backend's CA file alone; VERIFYHOST 2
  // requires the certificate to match the host in the URL.
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);  // the test CA and nothing else
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  // A null body sends no payload and no content type; an empty object still sends "{}", as reset()
  // and drop_ws() do.
  if (!body.is_null()) {
    payload = body.dump();
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) fail(what + ": " + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Any status outside 200..299 throws with the answer body attached, for example "POST
  // /__fake/queue: HTTP 400 ...".
  if (status < 200 || status > 299) fail(what + ": HTTP " + std::to_string(status) + " " + answer);
  nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (json.is_discarded()) fail(what + ": answer is not JSON: " + answer);
  return json;
}

void FakeBackend::reset() { control("POST", "/reset", nlohmann::json::object()); }

void FakeBackend::queue(std::string_view method, std::string_view path, const Answer& answer) {
  nlohmann::json entry = {
      {"method", method},           {"path", path},        {"status", answer.status}, {"body", answer.body},
      {"delayMs", answer.delay_ms}, {"drop", answer.drop}, {"times", answer.times}};
  // Headers travel as an array of [name, value] pairs, which keeps their order and any repeated
  // names that a JSON object would merge. They are left out when empty, so the server uses its
  // JSON content type.
  if (!answer.headers.empty()) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [name, value] : answer.headers) pairs.push_back({name, value});
    entry["headers"] = std::move(pairs);
  }
  control("POST", "/queue", entry);
}

// Linear scan over the received pairs, returning the first whose name matches without regard to
// case; nullopt when none does.
std::optional<std::string> FakeBackend::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// at() throws when a record from the server lacks any field, and each header is read as a
// two-element [name, value] array.
std::vector<FakeBackend::Request> FakeBackend::requests() {
  std::vector<Request> out;
  for (const auto& r : control("GET", "/requests")) {
    Request req;
    req.method = r.at("method").get<std::string>();
    req.path = r.at("path").get<std::string>();
    req.query = r.at("query").get<std::string>();
    req.body = r.at("body").get<std::string>();
    for (const auto& h : r.at("headers"))
      req.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    out.push_back(std::move(req));
  }
  return out;
}

void FakeBackend::refuse_next_upgrade(int status, std::string_view body, int times) {
  control("POST", "/ws/refuse", {{"status", status}, {"body", body}, {"times", times}});
}

int FakeBackend::push(std::string_view text) {
  return control("POST", "/ws/push", {{"text", text}}).at("sent").get<int>();
}

void FakeBackend::close_ws(int code) { control("POST", "/ws/close", {{"code", code}}); }

void FakeBackend::drop_ws() { control("POST", "/ws/drop", nlohmann::json::object()); }

nlohmann::json FakeBackend::ws_state() { return control("GET", "/ws"); }

void FakeBackend::seed_tokens(std::string_view access, std::string_view refresh) {
  nlohmann::json body = nlohmann::json::object();
  if (!access.empty()) body["accessToken"] = access;
  if (!refresh.empty()) body["refreshToken"] = refresh;
  control("POST", "/tokens", body);
}

void FakeBackend::expire_access_tokens() { control("POST", "/tokens", {{"expireAccess", true}}); }

void FakeBackend::expire_refresh_tokens() { control("POST", "/tokens", {{"expireRefresh", true}}); }

FakeBackend::Tokens FakeBackend::login() {
  nlohmann::json data = control("POST", "/login", nlohmann::json::object());
  return Tokens{data.at("accessToken").get<std::string>(), data.at("refreshToken").get<std::string>(),
                data.at("userId").get<std::int64_t>()};
}

}  // namespace tovi::test
