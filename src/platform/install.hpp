// The updater's last step: handing a downloaded installer, whose signature the updater has
// already verified, to the system. Each system has its own implementation under platform/.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi::platform {

// Installs the verified installer at `installer`.
// Windows: starts the installer and ends this process with exit code 0 (the installer starts the
// client again), so the call returns only when the installer could not be started, with the reason.
// Where a system installs in place and returns success, the caller restarts the client itself.
Expected<void, std::string> install_update(const std::filesystem::path& installer);

}  // namespace tovi::platform
