// Core-side objects the page refers to by a number (an update found by the check, for example);
// "plugin:resources|close" drops them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tovi::desktop {

class ResourceTable {
 public:
  using Rid = std::uint32_t;

  Rid add(std::shared_ptr<void> resource) {
    std::lock_guard lock(mutex_);
    Rid rid = next_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
  }
  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // False when no resource has that id.
  bool close(Rid rid) {
    std::lock_guard lock(mutex_);
    return resources_.erase(rid) != 0;
  }

 private:
  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, std::shared_ptr<void>> resources_;
};

}  // namespace tovi::desktop
