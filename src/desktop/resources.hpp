// Core-side objects the page refers to by a number (an update found by the check, for example);
// "plugin:resources|close" drops them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace tovi::desktop {

class ResourceTable {
 public:
  using Rid = std::uint32_t;

  template <class T>
  Rid add(std::shared_ptr<T> resource) {
    std::lock_guard lock(mutex_);
    Rid rid = next_++;
    resources_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(resource)});
    return rid;
  }
  // Null when no resource has that id, or when it is not a T (the page names resources by number).
  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  // False when no resource has that id.
  bool close(Rid rid) {
    std::lock_guard lock(mutex_);
    return resources_.erase(rid) != 0;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, Entry> resources_;
};

}  // namespace tovi::desktop
