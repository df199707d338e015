#include "user_data/user_data.hpp"

#include <mutex>
#include <vector>

#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<std::filesystem::path> dir;
};

Override& override_slot() {
  static Override o;
  return o;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

enum class Kind { Prefix, Root, CurDir, Parent, Normal };

struct Component {
  Kind kind;
  std::string_view text;
};

// Windows path grammar with either separator, whatever the host: a relative path that means
// "elsewhere" on any system the client runs on is refused everywhere.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  // Drive ("C:"), UNC ("\\server\share"), verbatim ("\\?\") and device ("\\.\") prefixes. The last
  // three start with a separator, so they are prefixes; a drive needs no separator after it.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    out.push_back({Kind::Prefix, path});
    return out;
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    out.push_back({Kind::Prefix, path.substr(0, 2)});
    path.remove_prefix(2);
  }
  if (!path.empty() && is_separator(path[0])) {
    out.push_back({Kind::Root, path.substr(0, 1)});
    while (!path.empty() && is_separator(path[0])) path.remove_prefix(1);
  }
  bool first = out.empty();
  while (!path.empty()) {
    size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view part = path.substr(0, end);
    path.remove_prefix(end);
    while (!path.empty() && is_separator(path[0])) path.remove_prefix(1);
    if (part.empty()) continue;
    if (part == ".") {
      if (first) out.push_back({Kind::CurDir, part});
    } else if (part == "..") {
      out.push_back({Kind::Parent, part});
    } else {
      out.push_back({Kind::Normal, part});
    }
    first = false;
  }
  return out;
}

}  // namespace

void set_user_data_dir_override(std::optional<std::filesystem::path> dir) {
  auto& o = override_slot();
  std::lock_guard lock(o.mutex);
  o.dir = std::move(dir);
}

Expected<std::filesystem::path, std::string> ensure_user_data_dir(const AppHandle& app) {
  std::optional<std::filesystem::path> dir;
  {
    auto& o = override_slot();
    std::lock_guard lock(o.mutex);
    dir = o.dir;
  }
  if (!dir) {
    auto roaming = roaming_data_dir();
    if (!roaming) return unexpected(std::string(kUnknownPath));
    dir = *roaming / path_from_utf8(app.identity().identifier);
  }
  if (auto made = create_dir_all(*dir); !made) return unexpected(std::move(made.error()));
  return *dir;
}

Expected<std::filesystem::path, std::string> resolve_user_data_path(const AppHandle& app,
                                                                    std::string_view relative) {
  auto base = ensure_user_data_dir(app);
  if (!base || relative.empty()) return base;
  std::filesystem::path result = *base;
  for (const auto& c : components(relative)) {
    switch (c.kind) {
      case Kind::CurDir:
        break;
      case Kind::Normal:
        result /= path_from_utf8(c.text);
        break;
      case Kind::Parent:
      case Kind::Root:
      case Kind::Prefix:
        return unexpected(std::string(kInvalidUserDataPath));
    }
  }
  return result;
}

}  // namespace tovi
