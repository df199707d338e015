// Hands work to the GTK main thread from any thread, first in, first out.
#pragma once

#include <functional>

namespace tovi::desktop {

void post_to_main(std::function<void()> fn);

}  // namespace tovi::desktop
