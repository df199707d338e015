// tovi-harness: the real core (AuthState, the sixteen commands, push service, unread poll, logging)
// behind a headless application handle, driven by JSON lines on stdin and answering on stdout.
//
//   {"id": 1, "cmd": "sms_login", "args": {"username": "admin", "password": "admin123"}}
//   -> {"id":1,"answer":{"code":0,"data":{...},"msg":"ok"}}
//
// Events and toasts come as {"event": ..., "payload": ...} and {"toast": {"title", "body"}} lines. At
// the end of stdin it waits for the calls still running, then exits 0.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "auth/auth_state.hpp"
#include "auth/lookup/lookup.hpp"
#include "command/dispatch.hpp"
#include "handle/app_handle.hpp"
#include "lifetime/end_process.hpp"
#include "line_io.hpp"
#include "logging/init.hpp"
#include "protocol.hpp"
#include "runtime/runtime.hpp"
#include "tovi/build_info.hpp"
#include "unread/unread_poll.hpp"
#include "unread/unread_state.hpp"
#include "user_data/user_data.hpp"
#include "util/heap.hpp"
#include "util/path_text.hpp"
#include "ws/ws_loop.hpp"
#include "ws/ws_state.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: tovi-harness --api-base URL [--ca-file PATH] [--data-dir DIR]\n"
    "\n"
    "Runs the client's core headless. Reads one JSON object per line on stdin:\n"
    "  {\"id\": <integer>, \"cmd\": \"<command>\", \"args\": <any JSON>}   (\"args\" may be left out: {})\n"
    "and writes one JSON object per line on stdout:\n"
    "  {\"id\": <id>, \"answer\": <envelope>} | {\"id\": <id>, \"rejected\": \"<text>\"}\n"
    "  {\"event\": \"<name>\", \"payload\": <json>} | {\"toast\": {\"title\": \"...\", \"body\": \"...\"}}\n"
    "  {\"error\": \"<text>\"} for a line that is not such an object.\n"
    "\n"
    "  --api-base URL   the backend, e.g. https://127.0.0.1:8443 (the WebSocket address derives from it)\n"
    "  --ca-file PATH   PEM bundle trusted besides the system's\n"
    "  --data-dir DIR   user data folder (log files go to DIR/logs)\n"
    "  --limit NAME=MS  replaces one time limit or period, in milliseconds (repeatable); NAME is one of\n"
    "                   connect, stall, request (of every backend request; stall also bounds each push\n"
    "                   write), logout (sign-out's request),\n"
    "                   ws-connect, ws-ping, ws-silence, ws-reconnect (push service), toast (new-message\n"
    "                   toasts merged within it), unread-poll\n"
    "  --help           this text\n"
    "The log level specification comes from TOVI_LOG.\n";

struct Options {
  std::string api_base;
  std::optional<std::string> ca_file;
  std::optional<std::string> data_dir;
  std::map<std::string, std::chrono::milliseconds> limits;
};

constexpr std::array<std::string_view, 10> kLimitNames{
    "connect", "stall",      "request",      "logout", "ws-connect",
    "ws-ping", "ws-silence", "ws-reconnect", "toast",  "unread-poll"};

// "name=ms" with a known name and a whole number of milliseconds.
bool parse_limit(std::string_view text, Options& options) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  const auto name = text.substr(0, eq);
  if (std::find(kLimitNames.begin(), kLimitNames.end(), name) == kLimitNames.end()) return false;
  const auto digits = text.substr(eq + 1);
  long long ms = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
  if (ec != std::errc() || end != digits.data() + digits.size() || ms < 0) return false;
  options.limits[std::string(name)] = std::chrono::milliseconds(ms);
  return true;
}

// Options, or the exit code when the process should end at once.
std::variant<Options, int> parse_options(const std::vector<std::string>& argv) {
  Options options;
  const std::size_t argc = argv.size();
  for (std::size_t i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string>* slot = nullptr;
    std::optional<std::string> api_base;
    std::optional<std::string> limit;
    if (arg == "--limit") {
      slot = &limit;
    } else if (arg == "--api-base") {
      slot = &api_base;
    } else if (arg == "--ca-file") {
      slot = &options.ca_file;
    } else if (arg == "--data-dir") {
      slot = &options.data_dir;
    } else {
      std::fprintf(stderr, "tovi-harness: unknown argument %s\n\n%s", argv[i].c_str(), kUsage.data());
      return 2;
    }
    *slot = value();
    if (!*slot) {
      std::fprintf(stderr, "tovi-harness: %s needs a value\n", std::string(arg).c_str());
      return 2;
    }
    if (api_base) options.api_base = *api_base;
    if (limit && !parse_limit(*limit, options)) {
      std::fprintf(stderr, "tovi-harness: --limit takes NAME=MS with a known NAME, not %s\n", limit->c_str());
      return 2;
    }
  }
  if (options.api_base.empty()) {
    std::fprintf(stderr, "tovi-harness: --api-base is required\n\n%s", kUsage.data());
    return 2;
  }
  return options;
}

// stdout is shared by the reading thread and every thread that answers or emits; each line goes out
// whole.
class Output {
 public:
  void line(std::string buffer) {
    buffer.push_back('\n');  // in place when the line was built with room for it
    std::lock_guard lock(mutex_);
    tovi::harness::write_stdout(buffer);  // false: the reader is gone
  }

 private:
  std::mutex mutex_;
};

// Calls taken by the dispatcher and not yet answered.
class InFlight {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tovi;
  keep_freed_memory();
  harness::prepare_stdio();
  auto parsed = parse_options(harness::utf8_arguments(argc, argv));
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  auto options = std::get<Options>(std::move(parsed));

  if (options.data_dir) set_user_data_dir_override(path_from_utf8(*options.data_dir));

  auto owned_runtime = std::make_unique<rt::Runtime>();
  rt::Runtime& runtime = *owned_runtime;
  auto app = std::make_shared<HeadlessAppHandle>(
      AppIdentity{"tovi", "tovi-harness", std::string(build_info::version)}, runtime);
  if (auto logged = logging::init_logging(*app); !logged)
    std::fprintf(stderr, "tovi-harness: logging not started: %s\n", logged.error().c_str());

  auth::ApiConfig config;
  config.api_base = options.api_base;
  config.extra_ca_file = options.ca_file;
  config.executor = runtime.executor();
  auto ws_timings = ws::ws_timings();
  for (const auto& [name, ms] : options.limits) {
    if (name == "connect") config.limits.connect = ms;
    if (name == "stall") config.limits.stall = ms;
    if (name == "request") config.limits.request = ms;
    if (name == "logout") config.logout_limit = ms;
    if (name == "ws-connect") ws_timings.connect_limit = ms;
    if (name == "ws-ping") ws_timings.ping_period = ms;
    if (name == "ws-silence") ws_timings.silence_limit = ms;
    if (name == "ws-reconnect") ws_timings.reconnect_wait = ms;
    if (name == "toast") ws_timings.toast_interval = ms;
    if (name == "unread-poll") unread::set_poll_period(ms);
  }
  ws::set_ws_timings(ws_timings);
  auto auth = auth::AuthState::create(std::move(config));
  if (!auth) {
    std::fprintf(stderr, "failed to build global http client: %s\n", auth.error().c_str());
    return 1;
  }
  auto ws = std::make_shared<ws::WsState>();
  auto unread = std::make_shared<unread::UnreadPollState>();
  app->states().manage(*auth);
  app->states().manage(ws);
  app->states().manage(unread);
  app->states().manage(std::make_shared<auth::lookup::LookupState>());
  (*auth)->set_app_handle(app);

  auto out = std::make_shared<Output>();
  app->on_event(
      [out](const HeadlessAppHandle::Event& e) { out->line(harness::event_line(e.name, e.payload)); });
  app->on_toast(
      [out](const HeadlessAppHandle::Toast& t) { out->line(harness::toast_line(t.title, t.body)); });

  auto in_flight = std::make_shared<InFlight>();
  auto take = [app, out, in_flight](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto request = harness::parse_request_line(line);
    if (auto* error = std::get_if<std::string>(&request)) {
      out->line(harness::error_line(*error));
      return;
    }
    auto& req = std::get<harness::Request>(request);
    Invocation call;
    call.command = req.cmd;
    call.args_json = std::move(req.args_json);
    call.window_label = "main";
    call.origin = "tovi://localhost";
    call.resolve = [out, in_flight, id = req.id](std::string answer) {
      out->line(harness::answer_line(id, answer));
      in_flight->done();
    };
    call.reject = [out, in_flight, id = req.id](std::string text) {
      out->line(harness::rejected_line(id, text));
      in_flight->done();
    };
    in_flight->add();
    if (!command::dispatch_command(app, call)) {
      call.reject(fmt::format("Command {} not found", req.cmd));
    }
  };
  harness::read_input_lines(runtime, take);

  in_flight->wait_idle();
  // The push service and the poll would run on forever: the answers are out, so end as the client
  // does, with the runtime stopped before anything it uses goes.
  std::fflush(stdout);
  end_process(0, std::move(owned_runtime));
}
