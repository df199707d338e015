#include "util/create_dir.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tovi {
namespace {

bool is_dir(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir(2) straight, so a plain file in the way reports EEXIST as the system sees it rather than a
// library's paraphrase.
int make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return ENOENT;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_dir(dir) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  auto parent = dir.parent_path();
  if (parent == dir || parent.empty()) return err;
  if (int perr = make_dirs(parent); perr != 0) return perr;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST && is_dir(dir)) return 0;
  return err;
}

}  // namespace

std::string os_message(int code) { return std::system_category().message(code); }

std::string os_error_text(int code) { return fmt::format("{} (os error {})", os_message(code), code); }

Expected<void, std::string> create_dir_all(const std::filesystem::path& dir) {
  if (is_dir(dir)) return {};
  // A trailing separator would otherwise make an empty last component.
  auto target = dir.has_filename() ? dir : dir.parent_path();
  if (int err = make_dirs(target); err != 0) return unexpected(os_error_text(err));
  return {};
}

}  // namespace tovi
