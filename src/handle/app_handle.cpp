/*
 * Records the events and toasts of a handle that has no window, so tests can read them back, and
 * optionally forwards each one to a listener. A single mutex guards the records, the listeners,
 * the exit code and the injected emit error. Each listener is copied under the lock and called
 * after it is released. That lets a listener call back into the handle, for example events(),
 * without deadlocking, and a listener replaced in the meantime is not called for that item.
 */
#include "handle/app_handle.hpp"

namespace tovi {

// With an injected error, the event is neither recorded nor passed to the listener.
Expected<void, std::string> HeadlessAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
  Event e{std::string(event), payload};
  std::function<void(const Event&)> listener;
  {
    std::lock_guard lock(mutex_);
    if (emit_error_) return unexpected(*emit_error_);
    events_.push_back(e);
    listener = listener_;
  }
  if (listener) listener(e);
  return {};
}

// Passing nullopt makes later emits succeed again; emits already recorded stay.
void HeadlessAppHandle::fail_emits(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  emit_error_ = std::move(error);
}

// Never fails: every toast is recorded.
Expected<void, std::string> HeadlessAppHandle::show_toast(std::string_view title, std::string_view body) {
  Toast t{std::string(title), std::string(body)};
  std::function<void(const Toast&)> listener;
  {
    std::lock_guard lock(mutex_);
    toasts_.push_back(t);
    listener = toast_listener_;
  }
  if (listener) listener(t);
  return {};
}

// Only records the code, so a later call overwrites it; nothing is stopped.
void HeadlessAppHandle::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

// Returns a copy taken under the lock, so it stays stable while other threads go on emitting.
std::vector<HeadlessAppHandle::Event> HeadlessAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<HeadlessAppHandle::Toast> HeadlessAppHandle::toasts() const {
  std::lock_guard lock(mutex_);
  return toasts_;
}

std::optional<int> HeadlessAppHandle::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void HeadlessAppHandle::on_event(std::function<void(const Event&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void HeadlessAppHandle::on_toast(std::function<void(const Toast&)> listener) {
  std::lock_guard lock(mutex_);
  toast_listener_ = std::move(listener);
}

}  // namespace tovi
