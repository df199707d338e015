// The configuration thread: the generated configuration is assembled on a thread of its own with
// an 8 MiB stack while the main thread waits.
#pragma once

#include "desktop/config.hpp"

namespace tovi::app {

// Ends the process with exit code 101 when the thread cannot be created or assembling fails.
desktop::GeneratedConfig assemble_on_config_thread(desktop::AssetTable assets,
                                                   const desktop::ConfigSources& sources);

}  // namespace tovi::app
