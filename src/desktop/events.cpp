// Event subscriptions and delivery.
#include "desktop/events.hpp"

#include <set>

#include "desktop/bridge.hpp"
#include "desktop/main_thread.hpp"

namespace tovi::desktop {

// Ids count up from 1 under the lock, so concurrent callers each get a distinct id; the page later
// passes that id back to unlisten.
std::uint32_t EventHub::listen(std::string event, std::string window_label) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(window_label)});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // Both the id and the event name must match; an unknown id or a name that does not match leaves
  // the listeners unchanged.
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

void EventHub::drop_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  // Every subscription of that label goes, whatever its event.
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

bool EventHub::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, l] : listeners_) {
    if (l.event == event) return true;
  }
  return false;
}

void EventHub::emit(std::string event, std::string payload_json, std::string target) {
  // The strings are moved into the posted task. Listeners are looked up only when the task runs on
  // the main thread, so the windows reached are those listening at delivery time.
  post_to_main([this, event = std::move(event), payload = std::move(payload_json),
                target = std::move(target)] { deliver_now(event, payload, target); });
}

void EventHub::deliver_now(const std::string& event, const std::string& payload_json,
                           const std::string& target) {
  // A set, so a window with two listeners of the same event gets the script once.
  std::set<std::string> windows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_) {
      if (l.event == event && (target.empty() || l.window_label == target)) windows.insert(l.window_label);
    }
  }
  // No listener matched, so no script is built.
  if (windows.empty()) return;
  std::string script = event_dispatch_script(event, payload_json);
  // Delivery runs after the lock is released, so a delivery that reaches back into the hub does
  // not block on the mutex.
  for (const auto& label : windows) deliver_(label, script);
}

}  // namespace tovi::desktop
