// Unbounded multi-producer single-consumer channel. Sending never waits; the receiver sees the
// channel closed once every sender is gone and the queue is drained.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/sync.hpp"

namespace tovi::rt {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::deque<T> queue;
  size_t senders = 0;
  bool receiver_alive = true;
  Notify ready;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { acquire(); }
  Sender(const Sender& o) : core_(o.core_) { acquire(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (the value is dropped) or this sender is empty.
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }

  // Drops this sender; the last one to go closes the channel.
  void reset() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_one();
    core_.reset();
  }

 private:
  void acquire() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->queue.clear();
  }

  // The next value in sending order, or nothing once the channel is closed and drained.
  // Cancellable without loss: a wait that is cancelled takes no value, even when a wake-up had
  // already ended it (the losing side of a first-of wait), so the value stays for the next recv.
  Task<std::optional<T>> recv() {
    for (;;) {
      if (auto v = try_recv()) co_return v;
      {
        std::lock_guard lock(core_->mutex);
        if (core_->queue.empty() && core_->senders == 0) co_return std::nullopt;
      }
      co_await core_->ready.notified();
      auto cs = co_await asio::this_coro::cancellation_state;
      if (cs.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    }
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    T v = std::move(core_->queue.front());
    core_->queue.pop_front();
    return v;
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tovi::rt
