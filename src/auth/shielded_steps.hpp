// Steps that must run to their end even when the task that starts them is aborted meanwhile (the
// forced sign-out stops the very task it may run in). They run as a task of their own; the caller
// may await their end with a wait that its own abort does not cut short. An abort that arrives
// during that wait still counts: the caller ends at its next wait after this one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>

#include "runtime/runtime.hpp"

namespace tovi::auth {

class ShieldedSteps : public std::enable_shared_from_this<ShieldedSteps> {
 public:
  // Spawns `steps` at once, before the caller suspends anywhere.
  static std::shared_ptr<ShieldedSteps> start(rt::Runtime& runtime, std::function<rt::Task<void>()> steps);
  // Completes when the steps have ended.
  rt::Task<void> finished();

  // Completes `handler` once the steps have ended (at once when they have).
  void arm(boost::asio::any_io_executor executor, boost::asio::any_completion_handler<void()> handler);

 private:
  void finish();

  std::mutex mutex_;
  bool done_ = false;
  boost::asio::any_io_executor executor_;
  // Constructed in place: move-assigning this handler type recurses on Boost 1.81.
  std::optional<boost::asio::any_completion_handler<void()>> waiter_;
};

}  // namespace tovi::auth
