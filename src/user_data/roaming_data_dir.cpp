// Linux's stand-in for the roaming application-data folder: the XDG data home.
#include <cstdlib>

#include "user_data/user_data.hpp"

namespace tovi {
namespace {

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  // A relative value is not a place we can trust to be the same from run to run.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace tovi
