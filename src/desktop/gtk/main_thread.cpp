// Posting to the main loop: default-priority idle sources run in the order they were added.
#include "desktop/main_thread.hpp"

#include <glib.h>

#include "desktop/callback_guard.hpp"

namespace tovi::desktop {

void post_to_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guard_callback("a step on the main thread",
                       [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovi::desktop
