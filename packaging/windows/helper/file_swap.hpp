// Putting the files of an install in place all together or not at all. The installer first writes
// each new file beside the old one, as NAME.tovi-new; an install cut short until then leaves the
// old version as it was. `swap_in` then moves each old file away (NAME.tovi-old) and its new one
// in, and undoes every step taken as soon as one fails, so the folder holds either the new files
// or the old ones. A rename that another program's open handle refuses is tried again for a few
// seconds first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace tovi::setup {

inline constexpr std::wstring_view kNewSuffix = L".tovi-new";
inline constexpr std::wstring_view kOldSuffix = L".tovi-old";

struct SwapFailure {
  std::string message;
  // The old files are back in place. False only when undoing a step failed too: then the message
  // names the files left under their temporary names.
  bool restored = true;
};

// Replaces `folder`/NAME with `folder`/NAME.tovi-new for every name, in order; a NAME that does not
// exist yet is simply added. On success the old files are deleted (one still in use stays as
// NAME.tovi-old, for the next install or the uninstall to remove).
Expected<void, SwapFailure> swap_in(const std::filesystem::path& folder,
                                    const std::vector<std::wstring>& names);

}  // namespace tovi::setup
