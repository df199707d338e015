// Hands work to the main thread, the back end's event loop, from any thread, first in, first out.
// Each back end implements it (src/desktop/gtk/main_thread.cpp).
#pragma once

#include <functional>

namespace tovi::desktop {

void post_to_main(std::function<void()> fn);

}  // namespace tovi::desktop
