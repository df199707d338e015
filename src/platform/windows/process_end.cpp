/*
 * Keeps one process-wide list of hooks behind a mutex, each added only once. Running takes hooks
 * from the back under the lock and calls each outside it, so the last added runs first and each
 * runs once, even when several threads run the hooks at the same time.
 */
#include "platform/windows/process_end.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tovi::platform::windows {

namespace {

struct Hooks {
  std::mutex mutex;
  std::vector<void (*)()> pending;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;  // never destroyed: a thread may end the process while statics go
  return *h;
}

}  // namespace

void at_process_end(void (*hook)()) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  if (std::find(h.pending.begin(), h.pending.end(), hook) == h.pending.end()) h.pending.push_back(hook);
}

void run_process_end_hooks() {
  Hooks& h = hooks();
  for (;;) {
    void (*hook)() = nullptr;
    {
      std::lock_guard lock(h.mutex);
      if (h.pending.empty()) return;
      hook = h.pending.back();
      h.pending.pop_back();
    }
    // Called without the lock held, so a hook can call at_process_end without deadlocking.
    hook();
  }
}

}  // namespace tovi::platform::windows
