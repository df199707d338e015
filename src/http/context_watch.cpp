// A service of the execution context that calls its listeners when the context shuts down.
#include "http/context_watch.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace tovi::http {

namespace asio = boost::asio;

namespace {

// One instance per execution context, made by use_service on the first watch_context call; Asio
// calls its shutdown() while the context is destroyed.
class ContextWatch : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ContextWatch(asio::execution_context& context) : asio::execution_context::service(context) {}

  void add(std::weak_ptr<ContextListener> listener) {
    std::lock_guard lock(mutex_);
    // Pruning dead entries on each add keeps the list from growing with listeners that went away
    // before the context did.
    std::erase_if(listeners_, [](const auto& l) { return l.expired(); });
    listeners_.push_back(std::move(listener));
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<ContextListener>> listeners;
    {
      std::lock_guard lock(mutex_);
      // The list is taken out under the lock and the listeners run with mutex_ released; the
      // emptied list calls nobody a second time.
      listeners.swap(listeners_);
    }
    for (auto& weak : listeners)
      if (auto listener = weak.lock()) listener->context_gone();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<ContextListener>> listeners_;
};

asio::execution_context::id ContextWatch::id;

}  // namespace

void watch_context(asio::execution_context& context, std::weak_ptr<ContextListener> listener) {
  asio::use_service<ContextWatch>(context).add(std::move(listener));
}

}  // namespace tovi::http
