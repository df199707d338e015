#include "runtime/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tovi::rt {

struct TaskHandle::State {
  explicit State(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;  // touched only on `strand`
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::condition_variable done;
};

void TaskHandle::abort() const noexcept {
  if (!state_ || state_->finished.load()) return;
  // The signal belongs to the task's strand: emitting from here could race with the task's own
  // steps, so the request is queued behind whatever step is running now.
  asio::post(state_->strand, [s = state_] {
    if (!s->finished.load()) s->signal.emit(asio::cancellation_type::all);
  });
}

bool TaskHandle::is_finished() const noexcept { return state_ && state_->finished.load(); }

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->done.wait_for(lock, timeout, [&] { return state_->finished.load(); });
}

Runtime::Runtime(unsigned threads) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  guard_.emplace(context_.get_executor());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
  guard_.reset();
  context_.stop();
  for (auto& t : threads_) t.join();
}

TaskHandle Runtime::spawn(Task<void> task) {
  auto state = std::make_shared<TaskHandle::State>(asio::make_strand(executor()));
  auto finish = [state](std::exception_ptr) {
    {
      std::lock_guard lock(state->mutex);
      state->finished.store(true);
    }
    state->done.notify_all();
  };
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), std::move(finish)));
  return TaskHandle(state);
}

Runtime& global() {
  static Runtime runtime;
  return runtime;
}

}  // namespace tovi::rt
