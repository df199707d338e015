// The asynchronous runtime: one io_context run by worker threads, tasks as C++20 coroutines, each
// task on its own strand so that aborting it never races with its own steps.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovi::rt {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

// Handle of a spawned task. Copies refer to the same task.
class TaskHandle {
 public:
  struct State;
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Requests the task's end and returns at once. The task ends at its next suspension; the step it
  // is running when asked may still complete, and so may the step after a wait that had already
  // completed when the abort arrived. Aborting a finished task does nothing.
  void abort() const noexcept;
  bool is_finished() const noexcept;
  // Blocks the calling thread until the task ended or the time ran out; true when it ended.
  // For tests and shutdown paths only; never call it from a worker of the runtime.
  bool wait_for(std::chrono::milliseconds timeout) const;
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  // threads == 0: one per hardware thread, at least 2.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() noexcept { return context_; }
  asio::any_io_executor executor() { return context_.get_executor(); }

  // Starts `task` on a strand of its own. An exception that escapes the task ends it quietly.
  TaskHandle spawn(Task<void> task);

  // Starts a callable returning Task<void>. The callable (and what it captures) is moved into the
  // coroutine frame, so lambdas with captures are safe here, unlike spawn(lambda()).
  template <class F>
  TaskHandle spawn_fn(F f) {
    return spawn([](F fn) -> Task<void> { co_await fn(); }(std::move(f)));
  }

  // Aborts every spawned task that has not ended and waits up to `grace` for them all to end (tasks
  // they start meanwhile too); true when none is left. A task aborted earlier may still be winding
  // down: destroying the runtime before it ends would leave it parked, with all it holds. Never from
  // a worker.
  bool abort_all(std::chrono::milliseconds grace);

  // Runs `task` and blocks until it completes; rethrows what escaped it. Never from a worker.
  template <class T>
  T block_on(Task<T> task) {
    return asio::co_spawn(executor(), std::move(task), asio::use_future).get();
  }
  template <class F>
  auto block_on_fn(F f) {
    using T = typename std::invoke_result_t<F&>::value_type;
    return block_on([](F fn) -> Task<T> { co_return co_await fn(); }(std::move(f)));
  }

 private:
  friend bool stop_within(Runtime& runtime, std::chrono::milliseconds grace);

  // How many workers are still inside the run loop; shared with them, so that a worker left running
  // when the runtime is abandoned at the process's end still counts itself out safely.
  struct Workers;
  std::shared_ptr<Workers> workers_;
  // The tasks spawned so far, for abort_all; ended ones are dropped as new ones come.
  std::mutex tasks_mutex_;
  std::vector<std::weak_ptr<TaskHandle::State>> tasks_;
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> threads_;
};

// The process's runtime, started on first use, alive until exit.
Runtime& global();

}  // namespace tovi::rt
