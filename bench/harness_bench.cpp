// Round trip of `sms_list` (100 rows) through tovi-harness against the fake backend, next to a direct
// libcurl request with the same headers for the same answer on a kept-alive connection, taking
// turns; prints both medians, the harness's CPU time per call, and what the core adds. Calls are
// paced under the client's own rate limit (five requests a second).
// Usage: [TOVI_HARNESS=path] tovi_harness_bench [samples]
// (needs node and tests/fake_backend's npm packages; TOVI_HARNESS compares another harness build)
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/auth_state.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    close(in_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // A whole line, newline included.
  void write_raw(std::string_view line) {
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("write");
  }
  // The next line without its newline, valid until the next call. Read straight into a buffer kept
  // from call to call: the direct request's answer lands in a kept buffer too, and copying a 21 KB
  // line about here is the benchmark's own cost, not the core's.
  std::string_view read_line() {
    for (;;) {
      const std::size_t pending = end_ - begin_;
      if (const void* nl = std::memchr(buf_.data() + begin_, '\n', pending)) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - (buf_.data() + begin_));
        std::string_view line(buf_.data() + begin_, length);
        begin_ += length + 1;
        return line;
      }
      std::memmove(buf_.data(), buf_.data() + begin_, pending);
      begin_ = 0;
      end_ = pending;
      if (buf_.size() - end_ < kReadSize) buf_.resize(buf_.size() * 2);
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) throw std::runtime_error("child silent");
      auto n = read(out_, buf_.data() + end_, buf_.size() - end_);
      if (n <= 0) throw std::runtime_error("child ended");
      end_ += static_cast<std::size_t>(n);
    }
  }

 private:
  static constexpr std::size_t kReadSize = 65536;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::vector<char> buf_ = std::vector<char>(4 * kReadSize);
  std::size_t begin_ = 0, end_ = 0;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// CPU time all threads of a process have used so far, in nanoseconds (the scheduler's own account).
double cpu_ns(pid_t pid) {
  double total = 0;
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) total += on_cpu;
  }
  return total;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  Child backend({"node", TOVI_SOURCE_DIR "/tests/fake_backend/server.mjs", "--exit-with-stdin"});
  auto ready = nlohmann::json::parse(backend.read_line());
  const std::string base = fmt::format("https://127.0.0.1:{}", ready["port"].get<int>());
  const std::string ca = ready["caFile"];

  // TOVI_HARNESS names another build of the harness, to compare two versions of the core.
  const char* other = std::getenv("TOVI_HARNESS");
  Child harness({other ? other : TOVI_HARNESS_PATH, "--api-base", base, "--ca-file", ca});
  int id = 0;
  // One call: its line is encoded before the clock starts (the direct request's options are set
  // beforehand too); the answer line is found by its {"id":N, prefix among events and toasts and
  // parsed by the caller outside the timed span.
  struct Prepared {
    std::string line, prefix;
  };
  auto prepare = [&](const std::string& cmd, const nlohmann::json& args) {
    ++id;
    return Prepared{nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n",
                    fmt::format(R"({{"id":{},)", id)};
  };
  auto exchange = [&](const Prepared& call) {
    harness.write_raw(call.line);
    for (;;) {
      auto line = harness.read_line();
      if (line.starts_with(call.prefix)) return line;
    }
  };
  auto call = [&](const std::string& cmd, const nlohmann::json& args) {
    return nlohmann::json::parse(exchange(prepare(cmd, args)));
  };
  auto login = call("sms_login", {{"username", "admin"}, {"password", "admin123"}});
  const std::string token = login["answer"]["data"]["accessToken"];
  std::this_thread::sleep_for(1100ms);  // past the sign-in's own requests

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  // The request the client puts on the wire: its default headers, then the call's own. The backend
  // takes longer over a larger header set, and that time is not the core's.
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : tovi::auth::default_headers(base))
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "tenant-id: 409");
  const std::string url =
      base +
      "/admin-api/sms/info/page?pageSize=100&pageNo=1&tel=&sendTel=&type=&content=&createTime=&ownerId=";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  // The two ways take turns, each after the same idle pause (the client's rate limit allows five
  // calls a second), so both meet the machine and the kept-alive connections in the same state.
  const nlohmann::json query = {{"query", {{"pageSize", 100}}}};
  std::vector<double> via_harness, direct, added;
  const double cpu_before = cpu_ns(harness.pid());
  for (int i = 0; i < samples; ++i) {
    const auto next = prepare("sms_list", query);
    auto t0 = Clock::now();
    auto raw = exchange(next);
    const double h = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    auto line = nlohmann::json::parse(raw);
    if (line["answer"]["code"] != 0) {
      fmt::print(stderr, "unexpected answer: {}\n", line.dump());
      return 1;
    }
    std::this_thread::sleep_for(210ms);

    body.clear();
    t0 = Clock::now();
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    const double d = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(210ms);

    via_harness.push_back(h);
    direct.push_back(d);
    added.push_back(h - d);
  }
  const double cpu_per_call_ms = (cpu_ns(harness.pid()) - cpu_before) / samples / 1e6;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  const double h = median_ms(via_harness);
  const double d = median_ms(direct);
  fmt::print("sms_list 100 rows, {} samples ({}{})\n", samples, TOVI_BENCH_BUILD_TYPE,
#ifdef TOVI_BENCH_SANITIZED
             ", sanitized"
#else
             ""
#endif
  );
  fmt::print("  harness round trip  median {:8.3f} ms\n", h);
  fmt::print("  direct libcurl      median {:8.3f} ms\n", d);
  fmt::print("  harness CPU time per call, all threads {:8.3f} ms (idle tasks included)\n", cpu_per_call_ms);
  fmt::print("  ratio {:.2f}; core adds (median of the pairs) {:.3f} ms (goal: under 1 ms)\n", h / d,
             median_ms(added));
  return 0;
}
