// The client's start routine.
#pragma once

namespace tovi::app {

// Assembles and runs the application on the calling (main) thread; does not return: the process
// ends with the exit code requested in the event loop, or 101 after a fatal start-up failure.
[[noreturn]] void run();

}  // namespace tovi::app
