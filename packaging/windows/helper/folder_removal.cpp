/*
 * Removes a folder tree. `remove_folder` repeats whole passes through `retry_while_held` for as
 * long as a pass leaves something behind. Each pass is a depth-first `remove_once` that records
 * only the first thing that stayed, and the error code of that thing decides whether another pass
 * follows. A folder that is already gone counts as removed.
 */
#include "folder_removal.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <vector>

#include "held_files.hpp"
#include "platform/windows/find_entries.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::setup {
namespace {

namespace fs = std::filesystem;

// What stayed in a pass, and why.
struct Stayed {
  fs::path path;
  // Zero means nothing has stayed yet in this pass.
  DWORD error = 0;
};

// Matches the "." and ".." entries that a folder search lists.
bool is_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Only the first failure of a pass is kept. For example, when a locked DLL keeps its folder from
// being removed, the DLL is reported, not the folder.
void note(Stayed& stayed, const fs::path& path, DWORD error) {
  if (stayed.error == 0) stayed = {path, error};
}

void delete_file(const fs::path& path, DWORD attributes, Stayed& stayed) {
  // The read-only flag is cleared first, because DeleteFileW refuses read-only files.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!DeleteFileW(path.c_str())) note(stayed, path, GetLastError());
}

// One pass over `path`: removes what it can, notes the first thing that stays. A folder's files go
// before its subfolders.
void remove_once(const fs::path& path, DWORD attributes, Stayed& stayed) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The link itself, never what it leads to.
    const BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed) note(stayed, path, GetLastError());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    delete_file(path, attributes, stayed);
    return;
  }
  // Only real subfolders wait for the search to finish. Files and links are removed as they are
  // found, and a linked folder is removed as a link.
  std::vector<std::pair<fs::path, DWORD>> folders;
  platform::windows::for_each_found(path / L"*", [&](const WIN32_FIND_DATAW& found) {
    if (is_dot(found.cFileName)) return;
    const fs::path entry = path / found.cFileName;
    const DWORD kind = found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (kind == FILE_ATTRIBUTE_DIRECTORY) {
      folders.emplace_back(entry, found.dwFileAttributes);
    } else {
      remove_once(entry, found.dwFileAttributes, stayed);
    }
  });
  for (const auto& [folder, folder_attributes] : folders) remove_once(folder, folder_attributes, stayed);
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // Fails if anything stayed inside; the earlier note keeps that inner cause rather than this one.
  if (!RemoveDirectoryW(path.c_str())) note(stayed, path, GetLastError());
}

}  // namespace

Expected<void, std::string> remove_folder(const fs::path& folder) {
  Stayed stayed;
  const DWORD error = retry_while_held([&]() -> DWORD {
    // Reset on each attempt, so the path that is reported comes from the last pass.
    stayed = {};
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD why = GetLastError();
      // A missing folder answers 0, which ends the retries as a success.
      return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? 0 : why;
    }
    remove_once(folder, attributes, stayed);
    return stayed.error;
  });
  if (error == 0) return {};
  // When the attribute query itself failed, nothing was noted, so the folder is named instead.
  const fs::path& what = stayed.error != 0 ? stayed.path : folder;
  return unexpected(
      fmt::format("cannot remove {}: {}", path_to_utf8(what), os_error_text(static_cast<int>(error))));
}

}  // namespace tovi::setup
