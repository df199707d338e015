// The name a staged release file gets: the release address's last segment when that is a plain
// file name, so a system that starts the file (an installer) sees its own name and extension.
#pragma once

#include <string>
#include <string_view>

namespace tovi::platform {

inline std::string staged_file_name(std::string_view name) {
  const bool plain =
      !name.empty() && name.size() <= 128 && name[0] != '.' &&
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+-") ==
          std::string_view::npos;
  return plain ? std::string(name) : std::string("update");
}

}  // namespace tovi::platform
