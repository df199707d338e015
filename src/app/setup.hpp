// The one-time setup step, run by the desktop layer on the main thread once the window "main"
// exists: the application handle for the sign-in state, the user data folder, logging, the
// notification identity and the tray icon "main-tray" with its menu.
#pragma once

#include <string>

#include "desktop/app.hpp"
#include "util/expected.hpp"

namespace tovi::app {

// Failures of the folder and of logging go to standard error and start-up goes on; a failed menu
// or tray build is returned as it is. No default window icon ends the process (exit code 101).
Expected<void, std::string> setup_app(desktop::DesktopApp& app);

}  // namespace tovi::app
