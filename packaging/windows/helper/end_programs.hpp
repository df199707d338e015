// Ending the programs that run from the install folder before their files are replaced or removed:
// the installed client, and anything else started from there that would keep its files open.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi::setup {

// Ends every process whose program file lies directly in `folder` (not below it), other than the
// calling process, and waits until each has ended. Answers how many were ended.
Expected<int, std::string> end_programs_in(const std::filesystem::path& folder);

}  // namespace tovi::setup
