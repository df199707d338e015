// New-message toasts during a burst of pushes: the first shows at once; those that follow within the
// interval are merged into one more, shown when the interval is over, in the place of the last. A
// flood of pushes thus keeps one toast on the desktop instead of one per message.
#pragma once

#include <memory>
#include <string>

#include "handle/app_handle.hpp"
#include "runtime/time.hpp"

namespace tovi::notification {

class ToastThrottle {
 public:
  // An interval of zero shows every toast at once.
  ToastThrottle(std::shared_ptr<AppHandle> app, std::string body, rt::Clock::duration interval);
  // A merged toast still waiting is dropped with its owner (the push task, at sign-out).
  ~ToastThrottle();
  ToastThrottle(const ToastThrottle&) = delete;
  ToastThrottle& operator=(const ToastThrottle&) = delete;

  void raise();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tovi::notification
