// The one way the process ends once the runtime may be running, on every exit path: the workers
// stop and are joined, the log is flushed, then the process exits and its static objects go. Ending
// with std::exit while a worker still runs would destroy what that worker uses (the log, the
// notification back end) under it.
#pragma once

#include <chrono>
#include <memory>

#include "runtime/runtime.hpp"

namespace tovi {

// How long the end waits for a worker to leave the step it is in. A worker stuck longer (a blocking
// system call) keeps everything alive: the process then ends without destroying its static objects.
inline constexpr std::chrono::milliseconds kEndGrace{3000};

// Ends the process with `code` after stopping `runtime`, or, without one, the process's runtime if
// it was started.
[[noreturn]] void end_process(int code, std::unique_ptr<rt::Runtime> runtime = nullptr);

}  // namespace tovi
