// Runs the real core headless for command tests: a runtime, a headless application handle with the
// four managed states, and a way to call a command by name and wait for its one outcome.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/lookup/lookup.hpp"
#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "unread/unread_state.hpp"
#include "ws/ws_state.hpp"

namespace tovi::test {

// How a call ended.
struct CallOutcome {
  enum class Kind { not_found, answered, rejected, timed_out };
  Kind kind = Kind::timed_out;
  std::string text;  // the answer's JSON text, or the rejection text

  // The answer parsed (throws when it was not answered).
  nlohmann::json answer() const;
};

// A rate-limiter clock that tests steer: by default every reading is a new second, so the limiter
// never refuses; frozen, it stands still.
class SteppingClock {
 public:
  auth::TokenBucket::Clock::time_point now();
  void freeze(bool frozen) { frozen_ = frozen; }

 private:
  std::atomic<bool> frozen_{false};
  std::atomic<std::int64_t> seconds_{0};
};

class CoreFixture {
 public:
  struct Options {
    std::string api_base = "https://127.0.0.1:9";  // nothing listens: unit tests never connect
    std::optional<std::string> ca_file;
    bool manage_states = true;
    // The production limits unless a test shortens them.
    http::HttpLimits limits{};
    std::chrono::milliseconds logout_limit = auth::kLogoutLimit;
  };
  CoreFixture();
  explicit CoreFixture(Options options);
  ~CoreFixture();

  rt::Runtime& runtime() { return *runtime_; }
  const std::shared_ptr<HeadlessAppHandle>& app() const { return app_; }
  auth::AuthState& auth() const { return *auth_; }
  ws::WsState& ws() const { return *ws_; }
  unread::UnreadPollState& unread() const { return *unread_; }
  auth::lookup::LookupState& lookup() const { return *lookup_; }
  SteppingClock& clock() { return *clock_; }

  // Dispatches the call and waits for its answer or rejection.
  CallOutcome call(std::string_view command, std::string_view args_json = "{}",
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Events emitted so far with this name.
  std::size_t event_count(std::string_view name) const;

 private:
  std::shared_ptr<SteppingClock> clock_;
  std::unique_ptr<rt::Runtime> runtime_;
  std::shared_ptr<HeadlessAppHandle> app_;
  std::shared_ptr<auth::AuthState> auth_;
  std::shared_ptr<ws::WsState> ws_;
  std::shared_ptr<unread::UnreadPollState> unread_;
  std::shared_ptr<auth::lookup::LookupState> lookup_;
};

}  // namespace tovi::test
