// Linux: the native path form is already the bytes the client works with.
#include "util/path_text.hpp"

namespace tovi {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace tovi
