// Helpers of the installer's tests: where a per-user install lands, running an installer or an
// uninstaller to its end, and reading back files, registry values, shortcuts and the stand-in
// client's record.
#pragma once

#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::test::installer {

namespace fs = std::filesystem;

std::wstring wide(std::string_view utf8);
// A path of the build machine as Wine shows it (drive Z: is /).
fs::path host_path(std::string_view path);
std::vector<fs::path> host_paths(const auto& paths) {
  std::vector<fs::path> out;
  for (const char* p : paths) out.push_back(host_path(p));
  return out;
}

// The product installer and the files it packs, the first being the program: this build's, or
// those of the list that TOVI_PRODUCT_LIST names (another build's installer-product.txt: one path
// of the build machine a line, the installer first).
struct Product {
  fs::path installer;
  std::vector<fs::path> files;
};
Product product();

fs::path known_folder(REFKNOWNFOLDERID id);
fs::path install_folder();  // %LOCALAPPDATA%\Programs\tovi
fs::path shortcut();        // the user's Start-menu programs folder\禾朔短信助手.lnk
inline constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\cn.quorbent.tovi";
inline constexpr const wchar_t* kAppIdKey = L"Software\\Classes\\AppUserModelId\\cn.quorbent.tovi";

// Ends whatever runs from the install folder and removes everything an install leaves, so each
// case starts as on a machine that never had the product.
void remove_every_trace();
// Checks that nothing an install leaves is there: the folder, the shortcut, the list entry and the
// client's notification registration.
void expect_no_trace();
// Registers the application id for toasts, as the client does at every start.
void register_app_id_as_the_client_does();

inline constexpr DWORD kNoEnd = 0xFFFF'FFFF;
// Runs `command_line` and waits until it has ended, or with `whole_tree` until every process it
// started has ended too (an uninstaller goes on in a copy of itself); its exit code, kNoEnd when it
// did not end in time.
DWORD run(std::wstring command_line, bool whole_tree = false);
// `installer` with `arguments`.
DWORD run_installer(const fs::path& installer, std::wstring_view arguments);

std::string read_file(const fs::path& path);
// The names in `folder`, sorted.
std::vector<std::wstring> names_in(const fs::path& folder);
// Checks that the install folder holds these files, as they were packed, and the uninstaller:
// nothing else, so nothing left under a temporary name either.
void expect_installed_files(const std::vector<fs::path>& packed);

std::optional<std::wstring> read_string(const wchar_t* key, const wchar_t* name);
std::optional<DWORD> read_dword(const wchar_t* key, const wchar_t* name);
DWORD value_count(const wchar_t* key);
bool key_exists(const wchar_t* key);

struct ShortcutContent {
  HRESULT load = E_FAIL;
  fs::path target;
  fs::path working_folder;
  // What the shortcut's property store answers for System.AppUserModel.ID.
  HRESULT app_id_read = E_FAIL;
  std::wstring app_id;
};
ShortcutContent read_shortcut(const fs::path& link);

// The stand-in client's record (tests/windows/installer/stand_in_client.cpp).
struct Start {
  std::string version;
  std::string data;
  DWORD pid = 0;
};
std::vector<Start> starts_in(const fs::path& record);
// Waits until the record holds `count` starts; what it holds then.
std::vector<Start> wait_for_starts(const fs::path& record, std::size_t count);

// Starts `program` in its folder, as the Start-menu shortcut does; its process handle.
HANDLE start_program(const fs::path& program);
// Starts the installed program as the user would; its process handle.
HANDLE start_installed_program();
bool has_ended(HANDLE process);

}  // namespace tovi::test::installer
