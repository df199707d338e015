// Windows: paths are UTF-16; the client's texts are UTF-8.
#include "util/path_text.hpp"

#include "platform/windows/system_text.hpp"

namespace tovi {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(platform::windows::wide_from_utf8(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return platform::windows::utf8_from_wide(path.native());
}

}  // namespace tovi
