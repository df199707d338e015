// The unread-count poll and its start. The count only reaches the log; the request's renewal or
// forced sign-out are what matter.
#include "unread/unread_poll.hpp"

#include <atomic>

#include "auth/auth_state.hpp"
#include "auth/unread_count.hpp"
#include "logging/log.hpp"
#include "runtime/time.hpp"

namespace tovi::unread {

namespace {

constexpr std::string_view kTarget = "tovi_lib::unread";

std::atomic<std::chrono::steady_clock::duration::rep> g_period{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPollPeriod).count()};

}  // namespace

void set_poll_period(std::chrono::steady_clock::duration period) { g_period.store(period.count()); }

std::chrono::steady_clock::duration poll_period() {
  return std::chrono::steady_clock::duration(g_period.load());
}

rt::Task<void> unread_poll_loop(std::shared_ptr<AppHandle> app, std::chrono::steady_clock::duration period) {
  // First tick at once; ticks missed behind a slow answer follow back to back.
  auto interval = co_await rt::make_interval(period);
  for (;;) {
    co_await interval.tick();
    auto auth = app->state<auth::AuthState>();
    if (!auth || !auth->get_access_token()) continue;
    auto answer = co_await auth::get_unread_count(*auth);
    if (answer.code == auth::kCodeOk)
      logging::debug(kTarget, "[unread] count=Some({})", answer.data.value_or(0));
    else
      logging::warn(kTarget, "[unread] poll failed: {}", answer.msg);
  }
}

rt::Task<void> start_unread_poll(std::shared_ptr<AppHandle> app, UnreadPollState& state) {
  co_await stop_unread_poll(state);
  auto handle = app->runtime().spawn(unread_poll_loop(app, poll_period()));
  auto slot = co_await state.task.lock();
  // A poll stored by a sign-in that overlapped ours: stop it, so that only one ever runs.
  if (*slot) (*slot)->abort();
  *slot = std::move(handle);
}

}  // namespace tovi::unread
