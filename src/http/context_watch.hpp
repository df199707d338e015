// Tells an object that owns Asio I/O objects on an execution context when that context is being
// destroyed, before the context's reactor goes, so that it can let go of its descriptors and timers
// in time and never touch the context afterwards.
#pragma once

#include <boost/asio/execution_context.hpp>

#include <memory>

namespace tovi::http {

class ContextListener {
 public:
  virtual ~ContextListener() = default;
  // Called at most once, on the thread destroying the context, after the context has stopped
  // running handlers and before any of its I/O services shuts down.
  virtual void context_gone() = 0;
};

// Registers `listener` with `context` for as long as it lives. Call it only after the listener has
// created an I/O object (a timer will do) on the context: services shut down newest first, and the
// reactor must still be there when the listener releases its descriptors.
void watch_context(boost::asio::execution_context& context, std::weak_ptr<ContextListener> listener);

}  // namespace tovi::http
