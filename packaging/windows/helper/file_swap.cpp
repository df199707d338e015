/*
 * Puts the new files in place as one unit. `swap_in` goes through the names in order and keeps a
 * Step for each name, recording which of its two renames happened. On the first failure, `undo`
 * reverses exactly those renames, newest first. Each rename goes through `retry_while_held`. The
 * old copies are deleted only once every name has been swapped, so until then any step can still
 * be reversed.
 */
#include "file_swap.hpp"

#include <fmt/format.h>
#include <windows.h>

#include "held_files.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::setup {
namespace {

namespace fs = std::filesystem;

// `current` is the live name, `fresh` is NAME.tovi-new and `old` is NAME.tovi-old; the two flags
// tell `undo` which renames to reverse.
struct Step {
  fs::path current, fresh, old;
  bool old_moved = false;
  bool fresh_moved = false;
};

// Any readable attributes count as present, a folder included; if the attribute query fails for
// any reason, the file counts as missing.
bool file_exists(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

Expected<void, std::string> move(const fs::path& from, const fs::path& to, DWORD flags) {
  // `retry_while_held` gets a callable that answers 0 on success or the Windows error code. The
  // message names the destination by its file name only.
  const DWORD err = retry_while_held(
      [&]() -> DWORD { return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : GetLastError(); });
  if (err == 0) return {};
  return unexpected(fmt::format("cannot rename {} to {}: {}", path_to_utf8(from), path_to_utf8(to.filename()),
                                os_error_text(static_cast<int>(err))));
}

// Takes back the steps done so far, last first; answers what could not be taken back.
std::string undo(std::vector<Step>& steps) {
  std::string left;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    // If the new file cannot be moved back, the old one is not restored, because the live name is
    // still taken; it stays as .tovi-old and the message records the failure.
    if (it->fresh_moved) {
      if (auto r = move(it->current, it->fresh, MOVEFILE_REPLACE_EXISTING); !r) {
        left += "; " + r.error();
        continue;
      }
    }
    if (it->old_moved) {
      // Flags 0 means no overwrite, which works because the live name was freed just above.
      if (auto r = move(it->old, it->current, 0); !r) left += "; " + r.error();
    }
  }
  return left;
}

}  // namespace

Expected<void, SwapFailure> swap_in(const fs::path& folder, const std::vector<std::wstring>& names) {
  std::vector<Step> steps;
  steps.reserve(names.size());
  for (const std::wstring& name : names) {
    // The Step is added before its renames are tried, so a failing name is undone too. For
    // example, if the old file moved but the new one did not, `undo` moves the old file back.
    Step& step = steps.emplace_back();
    step.current = folder / name;
    step.fresh = folder / (name + std::wstring(kNewSuffix));
    step.old = folder / (name + std::wstring(kOldSuffix));
    // Starts as success: a NAME with no current file skips the first rename and is simply added.
    Expected<void, std::string> done{};
    if (!file_exists(step.fresh)) {
      done = unexpected(fmt::format("{} is missing", path_to_utf8(step.fresh)));
    } else if (file_exists(step.current)) {
      // An old file left from an earlier install that could not delete it is replaced here.
      done = move(step.current, step.old, MOVEFILE_REPLACE_EXISTING);
      step.old_moved = bool(done);
    }
    if (done) {
      done = move(step.fresh, step.current, 0);
      step.fresh_moved = bool(done);
    }
    if (!done) {
      std::string left = undo(steps);
      // Nothing was left over, so every old file is back and `restored` is true.
      if (left.empty()) return unexpected(SwapFailure{done.error(), true});
      return unexpected(
          SwapFailure{done.error() + "; the old files could not all be put back" + left, false});
    }
  }
  for (const Step& step : steps) {
    // The result is ignored: a file still in use stays under its .tovi-old name.
    if (step.old_moved) DeleteFileW(step.old.c_str());
  }
  return {};
}

}  // namespace tovi::setup
