// The desktop entry that makes the application identifier known to this desktop with the product's
// display name: notification servers look it up through the "desktop-entry" hint of every toast.
// It lives in the user's applications folder and is rewritten only when its text would change.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::aumid {

// The entry's whole text: the display name, the program to start, its icon (when one is given),
// kept out of the application menus, and the window class the program runs under (its program
// name, the identifier).
std::string desktop_entry_text(std::string_view identifier, std::string_view display_name,
                               const std::filesystem::path& program, const std::filesystem::path& icon = {});

// Where the application's icon file lies under the user's data folder: the hicolor theme's place
// for a 32 by 32 application icon, named after the identifier. The entry names it by this path, and
// notifications carry the same path as their icon.
std::filesystem::path app_icon_path(const std::filesystem::path& data_dir, std::string_view identifier);

// "{applications_dir}/{identifier}.desktop"; refuses an identifier that is not a plain file name
// ("invalid application identifier: {identifier}").
Expected<std::filesystem::path, std::string> desktop_entry_path(const std::filesystem::path& applications_dir,
                                                                std::string_view identifier);

// Writes `text` to `path` (creating the folder) unless the file already holds exactly that text.
// True when the file was written; the error is "{os message} (os error {code})".
Expected<bool, std::string> write_desktop_entry_if_changed(const std::filesystem::path& path,
                                                           std::string_view text);

// The three steps together for `identifier` in `applications_dir`: true when the entry was written.
Expected<bool, std::string> ensure_desktop_entry(const std::filesystem::path& applications_dir,
                                                 std::string_view identifier, std::string_view display_name,
                                                 const std::filesystem::path& program,
                                                 const std::filesystem::path& icon = {});

}  // namespace tovi::aumid
