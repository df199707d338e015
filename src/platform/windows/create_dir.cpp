// Folder creation on Windows, with the system's message and its Win32 error code.
#include "util/create_dir.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <system_error>

#include "platform/windows/system_text.hpp"

namespace tovi {
namespace {

// A link that leads to a folder counts as one.
bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool is_not_found(DWORD err) { return err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND; }

// CreateDirectoryW straight, so a plain file in the way reports the code the system gives.
DWORD make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return ERROR_PATH_NOT_FOUND;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return 0;
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return is_dir(dir) ? 0 : err;
  if (!is_not_found(err)) return err;
  auto parent = dir.parent_path();
  if (parent == dir || parent.empty()) return err;
  if (DWORD perr = make_dirs(parent); perr != 0) return perr;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return 0;
  err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS && is_dir(dir)) return 0;
  return err;
}

}  // namespace

std::string os_message(int code) { return platform::windows::system_message(static_cast<DWORD>(code)); }

std::string os_error_text(int code) { return fmt::format("{} (os error {})", os_message(code), code); }

Expected<void, std::string> create_dir_all(const std::filesystem::path& dir) {
  if (is_dir(dir)) return {};
  // A trailing separator would otherwise make an empty last component.
  auto target = dir.has_filename() ? dir : dir.parent_path();
  if (DWORD err = make_dirs(target); err != 0) return unexpected(os_error_text(static_cast<int>(err)));
  return {};
}

}  // namespace tovi
