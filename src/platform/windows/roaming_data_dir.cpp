// The roaming application-data folder is the known folder of that name, for the current user.
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "user_data/user_data.hpp"

namespace tovi {

std::optional<std::filesystem::path> roaming_data_dir() {
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(hr) && folder != nullptr) out = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return out;
}

}  // namespace tovi
