// The main thread's task queue on Win32: post_to_main wakes the message loop with a message to a
// message-only window, which runs the queued tasks in order.
#pragma once

#include "util/expected.hpp"

#include <string>

namespace tovi::desktop::win32 {

// On the main thread, before the loop runs; tasks posted earlier run once it does.
Expected<void, std::string> start_main_thread_queue();

// On the main thread once its loop is over: destroys the thread's top-level windows (the windows,
// the tray icon's owner, which takes the icon out of the notification area), so that nothing of
// the client stays on screen however the process then ends.
void destroy_thread_windows();

}  // namespace tovi::desktop::win32
