// The application user model id on a Start-menu shortcut: Windows groups the client's taskbar
// button under the shortcut and attributes its toasts to it by this id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::setup {

// Writes `app_id` into the existing shortcut `link` as its System.AppUserModel.ID; the rest of the
// shortcut stays as it is. COM must be initialised on the calling thread.
Expected<void, std::string> set_shortcut_app_id(const std::filesystem::path& link, std::wstring_view app_id);

}  // namespace tovi::setup
