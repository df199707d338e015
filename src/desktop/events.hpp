// Core -> page events: which windows' pages listen to which event names, and delivery on the main
// thread to every one of them. The page keeps its own handlers; the core only needs to know that
// somebody listens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tovi::desktop {

class EventHub {
 public:
  // Delivers a script to the page of the labelled window (main thread).
  using Deliver = std::function<void(const std::string& window_label, const std::string& script)>;

  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

  std::uint32_t listen(std::string event, std::string window_label);
  void unlisten(std::string_view event, std::uint32_t id);
  // A window's page went away (navigation, close): its subscriptions end with it.
  void drop_window(std::string_view window_label);
  bool has_listener(std::string_view event) const;

  // Any thread: posted to the main thread, delivered to each window whose page listens to `event`
  // (`target` empty: every window).
  void emit(std::string event, std::string payload_json, std::string target = {});

 private:
  struct Listener {
    std::string event;
    std::string window_label;
  };
  void deliver_now(const std::string& event, const std::string& payload_json, const std::string& target);

  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
  Deliver deliver_;
};

}  // namespace tovi::desktop
