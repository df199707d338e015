// What a start of the client takes back from the user's temporary folder: the folders an earlier
// update left there ("tovi-update-*", each with the installer it downloaded) and the files in them.
// A link of any kind (a junction, a symbolic link: any reparse point) is never followed, neither as
// such a folder nor inside one: what it leads to is not the client's to delete.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovi::platform {

inline constexpr std::string_view kStagingPrefix = "tovi-update-";

// File attribute bits as Windows numbers them (FILE_ATTRIBUTE_*).
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// An entry of the temporary folder, by its name and attributes: a folder an update left.
inline bool is_left_over_release_folder(std::string_view name, std::uint32_t attributes) {
  return name.starts_with(kStagingPrefix) && (attributes & kAttributeDirectory) != 0 &&
         (attributes & kAttributeReparsePoint) == 0;
}

// An entry of such a folder that goes with it: a file, not a link.
inline bool is_left_over_release_file(std::uint32_t attributes) {
  return (attributes & (kAttributeDirectory | kAttributeReparsePoint)) == 0;
}

}  // namespace tovi::platform
