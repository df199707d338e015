#include "file_swap.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::setup {
namespace {

namespace fs = std::filesystem;

struct Step {
  fs::path current, fresh, old;
  bool old_moved = false;
  bool fresh_moved = false;
};

bool file_exists(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A virus scanner or the search indexer often holds a file that was just written, or is about to
// be replaced, for a moment: a rename refused for that is tried again for a few seconds.
constexpr auto kRenamePatience = std::chrono::seconds(5);

bool held_by_another_program(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
}

Expected<void, std::string> move(const fs::path& from, const fs::path& to, DWORD flags) {
  const auto deadline = std::chrono::steady_clock::now() + kRenamePatience;
  for (auto pause = std::chrono::milliseconds(10);;
       pause = std::min(pause * 2, std::chrono::milliseconds(250))) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
    const DWORD err = GetLastError();
    if (!held_by_another_program(err) || std::chrono::steady_clock::now() + pause > deadline) {
      return unexpected(fmt::format("cannot rename {} to {}: {}", path_to_utf8(from),
                                    path_to_utf8(to.filename()), os_error_text(static_cast<int>(err))));
    }
    std::this_thread::sleep_for(pause);
  }
}

// Takes back the steps done so far, last first; answers what could not be taken back.
std::string undo(std::vector<Step>& steps) {
  std::string left;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->fresh_moved) {
      if (auto r = move(it->current, it->fresh, MOVEFILE_REPLACE_EXISTING); !r) {
        left += "; " + r.error();
        continue;
      }
    }
    if (it->old_moved) {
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
    Step& step = steps.emplace_back();
    step.current = folder / name;
    step.fresh = folder / (name + std::wstring(kNewSuffix));
    step.old = folder / (name + std::wstring(kOldSuffix));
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
      if (left.empty()) return unexpected(SwapFailure{done.error(), true});
      return unexpected(
          SwapFailure{done.error() + "; the old files could not all be put back" + left, false});
    }
  }
  for (const Step& step : steps) {
    if (step.old_moved) DeleteFileW(step.old.c_str());
  }
  return {};
}

}  // namespace tovi::setup
