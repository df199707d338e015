// The seam between the core and the desktop: the core finds managed states, emits events to the
// page, raises toasts and reads the build-time identity through this interface only, so it runs
// the same with a window or headless.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "util/expected.hpp"

namespace tovi::rt {
class Runtime;
}

namespace tovi {

struct AppIdentity {
  std::string product_name;  // may be empty
  std::string identifier;
  std::string version;
};

// Managed states, one per type, alive as long as the registry.
class StateRegistry {
 public:
  // False (and nothing stored) when a state of that type is managed already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state))).second;
  }
  // The state of type T, or null when none is managed.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual const AppIdentity& identity() const = 0;
  // Delivers an event to the page; callable from any thread. The error text says why it could not
  // be delivered.
  virtual Expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Raises a desktop notification; the error text says why it could not be shown.
  virtual Expected<void, std::string> show_toast(std::string_view title, std::string_view body) = 0;
  // The same, replacing the notification raised last with the same `tag` where the desktop can
  // (elsewhere it is simply another notification).
  virtual Expected<void, std::string> show_toast_in_place(std::string_view tag, std::string_view title,
                                                          std::string_view body) {
    (void)tag;
    return show_toast(title, body);
  }
  // Ends the process's event loop with `code`.
  virtual void exit(int code) = 0;
  // The async runtime the core's tasks run on.
  virtual rt::Runtime& runtime() = 0;

  StateRegistry& states() { return states_; }
  template <class T>
  std::shared_ptr<T> state() const {
    return states_.get<T>();
  }

 private:
  StateRegistry states_;
};

// A handle without a window: events and toasts are recorded, so tests and the harness can read them.
class HeadlessAppHandle final : public AppHandle {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };
  struct Toast {
    std::string title;
    std::string body;
  };

  HeadlessAppHandle(AppIdentity identity, rt::Runtime& runtime)
      : identity_(std::move(identity)), runtime_(runtime) {}

  const AppIdentity& identity() const override { return identity_; }
  Expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override;
  // Makes later emits fail with `error` (none: succeed again), for tests of the failure paths.
  void fail_emits(std::optional<std::string> error);
  Expected<void, std::string> show_toast(std::string_view title, std::string_view body) override;
  void exit(int code) override;
  rt::Runtime& runtime() override { return runtime_; }

  std::vector<Event> events() const;
  std::vector<Toast> toasts() const;
  std::optional<int> exit_code() const;
  // Called for every emitted event, on the emitting thread (the harness prints them).
  void on_event(std::function<void(const Event&)> listener);
  // Called for every toast, on the raising thread (the harness prints them).
  void on_toast(std::function<void(const Toast&)> listener);

 private:
  AppIdentity identity_;
  rt::Runtime& runtime_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<Toast> toasts_;
  std::optional<int> exit_code_;
  std::function<void(const Event&)> listener_;
  std::function<void(const Toast&)> toast_listener_;
  std::optional<std::string> emit_error_;
};

}  // namespace tovi
