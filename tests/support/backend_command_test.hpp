// Fixture for command tests against the fake backend: a fresh headless core per test, the backend
// reset, and small helpers to sign in, read recorded requests and wait for asynchronous effects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/command_driver.hpp"
#include "support/fake_backend.hpp"

namespace tovi::test {

class BackendCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    CoreFixture::Options options;
    options.api_base = fake().base_url();
    options.ca_file = fake().ca_file();
    adjust(options);
    core_ = std::make_unique<CoreFixture>(options);
  }
  // A fixture's own settings (shorter limits, say) before the core is made.
  virtual void adjust(CoreFixture::Options&) {}
  void TearDown() override { core_.reset(); }

  static FakeBackend& fake() { return FakeBackend::shared(); }
  CoreFixture& core() { return *core_; }

  // A live session made through the control API, its tokens stored as a sign-in would.
  FakeBackend::Tokens sign_in_directly() {
    auto tokens = fake().login();
    core().auth().set_tokens(tokens.access, tokens.refresh);
    return tokens;
  }

  // Recorded requests to one path (the background tasks add their own to others).
  std::vector<FakeBackend::Request> requests_to(std::string_view path) {
    std::vector<FakeBackend::Request> out;
    for (auto& r : fake().requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  // libcurl resends once on a fresh connection when a reused one dies unanswered, so a dropped
  // request is scripted twice.
  static FakeBackend::Answer dropped() { return {.drop = true, .times = 2}; }

  // Queues a 200 answer with this body for the next request to `path`.
  void answer_next(std::string_view method, std::string_view path, std::string body, int times = 1) {
    FakeBackend::Answer answer;
    answer.body = std::move(body);
    answer.times = times;
    fake().queue(method, path, answer);
  }

  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // The rate limiter refuses the next request: the clock stands still with the bucket empty.
  void exhaust_rate_limit() {
    core().clock().freeze(true);
    while (core().auth().rate_limiter().try_acquire()) {
    }
  }

 private:
  std::unique_ptr<CoreFixture> core_;
};

}  // namespace tovi::test
