// Stopping a runtime at the end of the process, in bounded time.
#pragma once

#include <chrono>

#include "runtime/runtime.hpp"

namespace tovi::rt {

// Stops `runtime` (no task runs another step) and waits up to `grace` for its workers to leave the
// steps they are in. True when every one has: destroying the runtime then joins them at once. False
// when one is stuck in a blocking call: the runtime must then be left alone. Never from a worker.
bool stop_within(Runtime& runtime, std::chrono::milliseconds grace);

// The process's runtime if something has started it (global()).
Runtime* global_if_started();
// Destroys the process's runtime after stop_within() has stopped it; global() is gone from then on.
void destroy_global();

}  // namespace tovi::rt
