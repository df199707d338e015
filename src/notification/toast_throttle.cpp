// The merged toast waits in a task of its own, aborted when the throttle goes.
#include "notification/toast_throttle.hpp"

#include <mutex>
#include <optional>

#include "notification/notification.hpp"
#include "runtime/runtime.hpp"

namespace tovi::notification {

// State shared by the throttle and the task of its waiting toast, held by shared pointer so the
// task keeps it alive. The mutex guards last_shown, merged_waiting and merged.
struct ToastThrottle::Shared {
  std::shared_ptr<AppHandle> app;
  std::string body;
  rt::Clock::duration interval;
  std::mutex mutex;
  std::optional<rt::Clock::time_point> last_shown;
  bool merged_waiting = false;
  rt::TaskHandle merged;

  void show() { show_notification_in_place(*app, body, kNewMessageToastTag); }
};

ToastThrottle::ToastThrottle(std::shared_ptr<AppHandle> app, std::string body, rt::Clock::duration interval)
    : shared_(std::make_shared<Shared>()) {
  shared_->app = std::move(app);
  shared_->body = std::move(body);
  shared_->interval = interval;
}

ToastThrottle::~ToastThrottle() {
  std::lock_guard lock(shared_->mutex);
  // The abort runs under the lock, so it is not interleaved with raise storing a new task in
  // merged.
  shared_->merged.abort();
}

void ToastThrottle::raise() {
  auto& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.merged_waiting) return;  // this one is in the toast still to come
  const auto now = rt::Clock::now();
  // Example with a 5 s interval: a toast shown at t=0 and a raise at t=2 give a merged toast after
  // 3 s, and raises until then add nothing. An interval of zero always passes this test.
  if (!s.last_shown || now - *s.last_shown >= s.interval) {
    s.last_shown = now;
    // The toast is shown without the lock, so other raises do not wait for the toast call.
    lock.unlock();
    s.show();
    return;
  }
  s.merged_waiting = true;
  const auto due = *s.last_shown + s.interval;
  s.merged = s.app->runtime().spawn_fn([shared = shared_, wait = due - now]() -> rt::Task<void> {
    co_await rt::sleep(wait);
    {
      std::lock_guard guard(shared->mutex);
      shared->merged_waiting = false;
      // The merged toast's own time starts the next interval.
      shared->last_shown = rt::Clock::now();
    }
    shared->show();
  });
}

}  // namespace tovi::notification
