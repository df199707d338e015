// The per-user folder the client keeps its files in (the log folder lives beneath it), and the one
// way to name a path inside it: relative paths that could reach outside are refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "handle/app_handle.hpp"
#include "util/expected.hpp"

namespace tovi {

// Same text for "..", a leading separator and a drive/UNC/device prefix.
inline constexpr std::string_view kInvalidUserDataPath =
    "invalid path: must be a relative path under user data dir";
inline constexpr std::string_view kUnknownPath = "unknown path";

// The current user's roaming application-data folder: on Windows the known folder of that name; on
// Linux $XDG_DATA_HOME when it holds an absolute path, else $HOME/.local/share. nullopt when the
// system names none.
std::optional<std::filesystem::path> roaming_data_dir();

// Replaces the whole user data folder (the identifier is not appended) for tests and the harness's
// --data-dir; nullopt restores the normal folder. Process-wide.
void set_user_data_dir_override(std::optional<std::filesystem::path> dir);

// The user data folder (roaming folder joined with the application identifier), created when
// missing; "unknown path" or "{os message} (os error {code})" when it cannot be had.
Expected<std::filesystem::path, std::string> ensure_user_data_dir(const AppHandle& app);

// The user data folder joined with `relative`, after making sure the folder exists. Both "/" and
// "\" separate components; "..", a leading separator and a leading drive or UNC prefix are refused.
// The resolved path itself is neither created nor looked at.
Expected<std::filesystem::path, std::string> resolve_user_data_path(const AppHandle& app,
                                                                    std::string_view relative);

}  // namespace tovi
