// An AuthState wired to the fake backend for integration tests: a frozen rate-limiter clock (so
// "within one second" holds on a slow machine), an optional headless application handle managing
// the push and poll states, and helpers to run coroutines to their end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "auth/auth_state.hpp"
#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/fake_backend.hpp"
#include "unread/unread_state.hpp"
#include "ws/ws_state.hpp"

namespace tovi::test {

inline rt::Runtime& auth_runtime() {
  static rt::Runtime runtime(4);
  return runtime;
}

class AuthEnv {
 public:
  enum class Limiter {
    frozen,  // the limiter's clock never moves: exactly five permits in all
    ample,   // a second passes at every look: the limiter never refuses
  };

  explicit AuthEnv(Limiter limiter = Limiter::frozen, http::HttpLimits limits = {})
      : fake(FakeBackend::shared()) {
    fake.reset();
    auth::ApiConfig config{fake.base_url(), fake.ca_file()};
    config.executor = auth_runtime().executor();
    config.limits = limits;
    const auto start = auth::TokenBucket::Clock::now();
    if (limiter == Limiter::frozen) {
      config.rate_limit_clock = [start] { return start; };
    } else {
      auto looks = std::make_shared<std::atomic<int>>(0);
      config.rate_limit_clock = [start, looks] { return start + std::chrono::seconds(looks->fetch_add(1)); };
    }
    auto created = auth::AuthState::create(std::move(config));
    if (!created) throw std::runtime_error(created.error());
    auth = *created;
  }

  ~AuthEnv() {
    // Tasks started here must end before the states they use go away.
    for (auto& h : started_) {
      h.abort();
      h.wait_for(std::chrono::seconds(10));
    }
  }

  // A headless handle that manages WsState, UnreadPollState and (without owning it) this
  // AuthState, given to AuthState as the setup step does.
  void attach_app() {
    app = std::make_shared<HeadlessAppHandle>(AppIdentity{"tovi", "test.tovi", "0.0.0"}, auth_runtime());
    ws = std::make_shared<ws::WsState>();
    poll = std::make_shared<unread::UnreadPollState>();
    app->states().manage(ws);
    app->states().manage(poll);
    // Not owned: the handle inside AuthState would otherwise form a cycle with it.
    app->states().manage(std::shared_ptr<auth::AuthState>(auth.get(), [](auth::AuthState*) {}));
    auth->set_app_handle(app);
  }

  // A live session made through the control API, stored as the operator's tokens.
  FakeBackend::Tokens sign_in() {
    auto tokens = fake.login();
    auth->set_tokens(tokens.access, tokens.refresh);
    return tokens;
  }

  rt::TaskHandle track(rt::TaskHandle h) {
    started_.push_back(h);
    return h;
  }

  // Runs a coroutine-returning callable to its end; the result is wrapped because the runtime's
  // futures need a default-constructible value.
  template <class F>
  auto run(F f) {
    using T = typename std::invoke_result_t<F&>::value_type;
    auto out = auth_runtime().block_on_fn(
        [f = std::move(f)]() mutable -> rt::Task<std::optional<T>> { co_return co_await f(); });
    return std::move(*out);
  }

  // Long-sleeping stand-ins for the push task and the poll, stored in their slots.
  std::pair<rt::TaskHandle, rt::TaskHandle> park_dummy_tasks() {
    auto sleeper = [] { return auth_runtime().spawn(rt::sleep(std::chrono::hours(1))); };
    auto ws_task = track(sleeper());
    auto poll_task = track(sleeper());
    run([this, ws_task, poll_task]() -> rt::Task<bool> {
      *(co_await ws->task.lock()) = ws_task;
      *(co_await poll->task.lock()) = poll_task;
      co_return true;
    });
    return {ws_task, poll_task};
  }

  std::size_t count_requests(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == path;
    return n;
  }

  FakeBackend& fake;
  std::shared_ptr<auth::AuthState> auth;
  std::shared_ptr<HeadlessAppHandle> app;
  std::shared_ptr<ws::WsState> ws;
  std::shared_ptr<unread::UnreadPollState> poll;

 private:
  std::vector<rt::TaskHandle> started_;
};

// Polls `pred` until it holds or `timeout` passes; for waiting on background effects.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace tovi::test
