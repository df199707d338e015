#include "runtime/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "runtime/shutdown.hpp"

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

struct Runtime::Workers {
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;
};

namespace {

std::atomic<Runtime*> g_global{nullptr};
std::once_flag g_global_once;

}  // namespace

Runtime::Runtime(unsigned threads) : workers_(std::make_shared<Workers>()) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  guard_.emplace(context_.get_executor());
  workers_->running = threads;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, workers = workers_] {
      context_.run();
      std::lock_guard lock(workers->mutex);
      if (--workers->running == 0) workers->ended.notify_all();
    });
  }
}

Runtime::~Runtime() {
  guard_.reset();
  context_.stop();
  for (auto& t : threads_) t.join();
}

bool stop_within(Runtime& runtime, std::chrono::milliseconds grace) {
  runtime.context().stop();
  Runtime::Workers& workers = *runtime.workers_;
  std::unique_lock lock(workers.mutex);
  return workers.ended.wait_for(lock, grace, [&] { return workers.running == 0; });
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
  {
    std::lock_guard lock(tasks_mutex_);
    std::erase_if(tasks_, [](const std::weak_ptr<TaskHandle::State>& t) {
      auto s = t.lock();
      return !s || s->finished.load();
    });
    tasks_.push_back(state);
  }
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), std::move(finish)));
  return TaskHandle(state);
}

bool Runtime::abort_all(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    std::vector<TaskHandle> running;
    {
      std::lock_guard lock(tasks_mutex_);
      for (const auto& t : tasks_) {
        if (auto s = t.lock(); s && !s->finished.load()) running.emplace_back(std::move(s));
      }
    }
    if (running.empty()) return true;
    for (const auto& task : running) task.abort();
    for (const auto& task : running) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !task.wait_for(left)) return false;
    }
  }
}

Runtime& global() {
  // Not a static object: destroyed at exit it would race its workers with every static object they
  // use. The process ends through end_process, which stops it first.
  std::call_once(g_global_once, [] { g_global.store(new Runtime()); });
  return *g_global.load();
}

Runtime* global_if_started() { return g_global.load(); }

void destroy_global() { delete g_global.exchange(nullptr); }

}  // namespace tovi::rt
