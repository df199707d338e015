// Coroutine synchronisation: an asynchronous mutex and a notify-one signal. Both waits can be
// cancelled, so an aborted task blocked on them ends at once.
#pragma once

#include <mutex>

#include "runtime/runtime.hpp"
#include "runtime/wait_queue.hpp"

namespace tovi::rt {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }

   private:
    AsyncMutex* m_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  // Waits for the lock, first come first served.
  Task<Guard> lock();
  // Takes the lock when free; an empty guard otherwise.
  std::optional<Guard> try_lock();

 private:
  void unlock();
  std::mutex mutex_;
  bool locked_ = false;
  detail::WaitQueue queue_;
};

// Holds a value of T behind an AsyncMutex: the value is reachable only through a held lock.
template <class T>
class AsyncLocked {
 public:
  class Access {
   public:
    Access(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}
  Task<Access> lock() {
    auto guard = co_await mutex_.lock();
    co_return Access(std::move(guard), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

// Wakes one waiter; with nobody waiting, one wake-up is kept and ends the next wait at once.
// Further wake-ups while one is kept are merged into it.
class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;
  void notify_one();
  Task<void> notified();

 private:
  std::mutex mutex_;
  bool permit_ = false;
  detail::WaitQueue queue_;
};

}  // namespace tovi::rt
