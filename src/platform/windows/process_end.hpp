// What has to be undone before this process ends on purpose, however it ends: the update hand-off
// ends it at once from any thread, a fatal error without unwinding. The notification area, for
// one, keeps an icon whose process ended without deleting it until the pointer passes over it.
#pragma once

namespace tovi::platform::windows {

// Adds `hook`, once however often it is added, to run before the process ends.
void at_process_end(void (*hook)());

// Runs the hooks, the last added first; a hook runs once however often this is called. Any thread.
void run_process_end_hooks();

}  // namespace tovi::platform::windows
