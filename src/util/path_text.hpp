// Paths to and from the UTF-8 text the rest of the client works in. On Linux a path is bytes and
// passes through unchanged; on Windows it is UTF-16, converted without throwing (text that is not
// UTF-8, or a file name that is not UTF-16, gets U+FFFD where it breaks).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace tovi
