// Folder creation with the operating system's own error text, "{message} (os error {code})", which
// is what start-up reports when the user data or log folder cannot be made.
#pragma once

#include <filesystem>
#include <string>

#include "util/expected.hpp"

namespace tovi {

// The system's message for `code`: an errno value on Linux, a Win32 error code on Windows.
std::string os_message(int code);

// "{system message} (os error {code})": `code` is an errno value on Linux, a Win32 error code on
// Windows.
std::string os_error_text(int code);

// Creates `dir` and every missing parent; an existing directory (or a link to one) is fine. Parents
// made before a failing one stay.
Expected<void, std::string> create_dir_all(const std::filesystem::path& dir);

}  // namespace tovi
