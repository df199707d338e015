// Ending the programs that run from the install folder before their files are replaced or removed:
// the installed client, and anything else started from there that would keep its files open.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi::setup {

// Ends every process whose program file lies directly in `folder` (not below it), other than the
// calling process, and waits until each has ended. One that the calling process descends from (the
// client that started its update, the uninstaller that started its copy) is ending itself: it is
// given a few seconds to, and ended only if it has not. Answers how many it ended.
Expected<int, std::string> end_programs_in(const std::filesystem::path& folder);

}  // namespace tovi::setup
