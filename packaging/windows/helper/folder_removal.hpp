// Removing a folder with everything in it, as the uninstaller does with the web view's data: its
// browser process outlives the client a moment and holds files there meanwhile, so what is refused
// for a hold is tried again for a few seconds. A link inside (a junction, a symbolic link) goes as
// a link: what it leads to is not ours.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi::setup {

// Removes `folder` and everything beneath it; done too when there is no such folder. The error
// names the first thing that stayed and why.
Expected<void, std::string> remove_folder(const std::filesystem::path& folder);

}  // namespace tovi::setup
