// The Linux install step itself, with the program to replace named: the updater's install_update
// passes the running program; tests pass a program of their own.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi::platform {

// Writes `release` beside `program` under a fresh name, flushes it, gives it the program's
// permissions (executable at least for its owner) and renames it over `program`. On any failure
// `program` is unchanged, nothing is left beside it, and the text says why (a folder the user
// cannot write: update through the package instead).
Expected<void, std::string> replace_program(const std::filesystem::path& release,
                                            const std::filesystem::path& program);

}  // namespace tovi::platform
