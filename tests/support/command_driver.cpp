#include "support/command_driver.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "command/dispatch.hpp"

namespace tovi::test {

nlohmann::json CallOutcome::answer() const {
  if (kind != Kind::answered) throw std::runtime_error("call was not answered: " + text);
  return nlohmann::json::parse(text);
}

auth::TokenBucket::Clock::time_point SteppingClock::now() {
  auto s = frozen_ ? seconds_.load() : ++seconds_;
  return auth::TokenBucket::Clock::time_point(std::chrono::seconds(s));
}

CoreFixture::CoreFixture() : CoreFixture(Options{}) {}

CoreFixture::CoreFixture(Options options)
    : clock_(std::make_shared<SteppingClock>()), runtime_(std::make_unique<rt::Runtime>(4)) {
  app_ = std::make_shared<HeadlessAppHandle>(AppIdentity{"tovi", "com.tovi.test", "0.0.0"}, *runtime_);
  auth::ApiConfig config;
  config.api_base = options.api_base;
  config.extra_ca_file = options.ca_file;
  config.executor = runtime_->executor();
  config.rate_limit_clock = [clock = clock_] { return clock->now(); };
  config.limits = options.limits;
  config.logout_limit = options.logout_limit;
  auto created = auth::AuthState::create(std::move(config));
  if (!created) throw std::runtime_error(created.error());
  auth_ = *created;
  ws_ = std::make_shared<ws::WsState>();
  unread_ = std::make_shared<unread::UnreadPollState>();
  lookup_ = std::make_shared<auth::lookup::LookupState>();
  if (options.manage_states) {
    app_->states().manage(auth_);
    app_->states().manage(ws_);
    app_->states().manage(unread_);
    app_->states().manage(lookup_);
    // Not owning: the handle owns the states, and the fixture outlives both.
    auth_->set_app_handle(std::shared_ptr<AppHandle>(std::shared_ptr<AppHandle>(), app_.get()));
  }
}

CoreFixture::~CoreFixture() {
  // Stop the background tasks before the runtime goes, so none outlives what it uses. An abort only
  // asks: wait until every task has ended (one a sign-out aborted earlier may still be winding
  // down), or a task still parked on one of our own wait queues would keep itself and what it holds
  // alive past the runtime.
  runtime_->block_on_fn([ws = ws_, unread = unread_]() -> rt::Task<int> {
    co_await ws::stop_ws(*ws);
    co_await unread::stop_unread_poll(*unread);
    co_return 0;
  });
  if (!runtime_->abort_all(std::chrono::seconds(30))) ADD_FAILURE() << "a background task did not end";
  runtime_.reset();
}

CallOutcome CoreFixture::call(std::string_view command, std::string_view args_json,
                              std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<CallOutcome>>();
  auto future = promise->get_future();
  auto once = std::make_shared<std::atomic<int>>(0);
  Invocation call;
  call.command = std::string(command);
  call.args_json = std::string(args_json);
  call.window_label = "main";
  call.origin = "tovi://localhost";
  call.resolve = [promise, once](std::string text) {
    if (once->fetch_add(1) == 0)
      promise->set_value({CallOutcome::Kind::answered, std::move(text)});
    else
      ADD_FAILURE() << "call answered twice";
  };
  call.reject = [promise, once](std::string text) {
    if (once->fetch_add(1) == 0)
      promise->set_value({CallOutcome::Kind::rejected, std::move(text)});
    else
      ADD_FAILURE() << "call answered twice";
  };
  if (!command::dispatch_command(app_, call)) {
    if (*once != 0) ADD_FAILURE() << "a call that was not taken got an outcome";
    return {CallOutcome::Kind::not_found, ""};
  }
  if (future.wait_for(timeout) != std::future_status::ready) return {CallOutcome::Kind::timed_out, ""};
  return future.get();
}

std::size_t CoreFixture::event_count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& e : app_->events()) n += e.name == name ? 1 : 0;
  return n;
}

}  // namespace tovi::test
