#include "windows/installer/installer_support.hpp"

#include <gtest/gtest.h>
// after windows.h
#include <propvarutil.h>
#include <shlobj.h>
#include <shobjidl.h>
// after the headers above: initguid.h makes propkey.h define the keys it declares
#include <initguid.h>
#include <propkey.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "end_programs.hpp"
#include "installer_build.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::test::installer {
namespace {

using Microsoft::WRL::ComPtr;
constexpr auto kPatience = std::chrono::seconds(120);

// Asks for the size with a null buffer first, then reads into a vector of that size. A missing
// key, a missing value, a failed read or a type other than want_type all give nullopt, so callers
// cannot tell these apart; for example, a REG_DWORD value read with want_type REG_SZ gives
// nullopt.
std::optional<std::vector<BYTE>> read_raw(const wchar_t* key, const wchar_t* name, DWORD want_type) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::vector<BYTE> bytes;
  LSTATUS s = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
  if (s == ERROR_SUCCESS) {
    bytes.resize(size);
    s = RegQueryValueExW(k, name, nullptr, &type, bytes.data(), &size);
  }
  RegCloseKey(k);
  if (s != ERROR_SUCCESS || type != want_type) return std::nullopt;
  return bytes;
}

}  // namespace

fs::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  fs::path out;
  // On failure out stays empty. The returned buffer is freed on both paths, and CoTaskMemFree
  // accepts null.
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring wide(std::string_view utf8) { return platform::windows::wide_from_utf8(utf8); }

fs::path host_path(std::string_view path) {
  // Example: "/home/b/build/setup.exe" becomes "Z:\home\b\build\setup.exe"; a relative path only
  // gets "Z:" put in front of it.
  std::wstring out = L"Z:" + wide(path);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

Product product() {
  const char* list = std::getenv("TOVI_PRODUCT_LIST");
  if (list == nullptr || *list == '\0')
    return {host_path(build::kProductInstaller), host_paths(build::kProductFiles)};
  Product out;
  std::istringstream lines(read_file(host_path(list)));
  // The first non-empty line is the installer and every later one a packed file; blank lines are
  // skipped. A list with no non-empty lines gives an empty installer path.
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (out.installer.empty()) {
      out.installer = host_path(line);
    } else {
      out.files.push_back(host_path(line));
    }
  }
  return out;
}

fs::path install_folder() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"tovi"; }

fs::path shortcut() { return known_folder(FOLDERID_Programs) / L"禾朔短信助手.lnk"; }

void remove_every_trace() {
  std::error_code ec;
  // Programs still running from the folder are ended first, so that remove_all is not blocked by
  // them. A failing ASSERT returns from this function only and skips the removals below, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  if (fs::exists(install_folder(), ec)) {
    auto ended = setup::end_programs_in(install_folder());
    ASSERT_TRUE(ended) << ended.error();
  }
  fs::remove_all(install_folder(), ec);
  ASSERT_FALSE(fs::exists(install_folder())) << ec.message();
  fs::remove(shortcut(), ec);
  // Return codes are ignored, so a key that is already gone is no error.
  RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, kAppIdKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kAppIdKey);
}

void expect_no_trace() {
  EXPECT_FALSE(fs::exists(install_folder()))
      << "left: " << ::testing::PrintToString(names_in(install_folder()));
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(key_exists(kUninstallKey));
  EXPECT_FALSE(key_exists(kAppIdKey));
}

void register_app_id_as_the_client_does() {
  HKEY key;
  // No value is written: expect_no_trace only checks that the key exists.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppIdKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

DWORD run(std::wstring command_line, bool whole_tree) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The process starts suspended and is put into the job before it runs. This way every process it
  // starts is already in the job and counted by the active-process query below.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start the command: error " << GetLastError();
    CloseHandle(job);
    return kNoEnd;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  DWORD code = kNoEnd;
  if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  // The job's active-process count is polled every 20 ms. If the query itself fails, the loop ends
  // and the exit code is kept; after kPatience with processes left, the result is kNoEnd.
  if (whole_tree && code != kNoEnd) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) &&
           info.ActiveProcesses > 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        code = kNoEnd;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(job);
  return code;
}

DWORD run_installer(const fs::path& installer, std::wstring_view arguments) {
  // Example: "C:\a b\setup.exe" with "/S" becomes "\"C:\a b\setup.exe\" /S". whole_tree stays
  // false here, so only the installer itself is waited for.
  return run(L"\"" + installer.native() + L"\" " + std::wstring(arguments));
}

std::string read_file(const fs::path& path) {
  // A missing or unreadable file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  // The error_code form turns a missing folder into an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

void expect_installed_files(const std::vector<fs::path>& packed) {
  std::vector<std::wstring> expected{L"uninstall.exe"};
  for (const auto& f : packed) expected.push_back(f.filename().native());
  // Both lists are sorted, so the order of packed does not matter; contents are then compared byte
  // for byte.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(install_folder()), expected);
  for (const fs::path& source : packed) {
    EXPECT_TRUE(read_file(install_folder() / source.filename()) == read_file(source))
        << source.filename() << " is not the one packed from " << source;
  }
}

std::optional<std::wstring> read_string(const wchar_t* key, const wchar_t* name) {
  auto bytes = read_raw(key, name, REG_SZ);
  if (!bytes) return std::nullopt;
  // The byte count is divided by the size of wchar_t, and every trailing null is dropped. Example:
  // "ab" stored with its terminator is 6 bytes, giving 3 characters, then "ab".
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<DWORD> read_dword(const wchar_t* key, const wchar_t* name) {
  auto bytes = read_raw(key, name, REG_DWORD);
  // A REG_DWORD value of any other length than four bytes also gives nullopt.
  if (!bytes || bytes->size() != sizeof(DWORD)) return std::nullopt;
  DWORD value;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

DWORD value_count(const wchar_t* key) {
  HKEY k;
  // A missing key counts as having no values.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return 0;
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(k);
  return values;
}

bool key_exists(const wchar_t* key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

ShortcutContent read_shortcut(const fs::path& link) {
  ShortcutContent out;
  // The inner scope releases the ComPtrs before CoUninitialize runs.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    ComPtr<IShellLinkW> shell_link;
    ComPtr<IPersistFile> file;
    // load keeps the HRESULT of the first step that failed, or Load's own result.
    out.load = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shell_link));
    if (SUCCEEDED(out.load)) out.load = shell_link.As(&file);
    if (SUCCEEDED(out.load)) out.load = file->Load(link.c_str(), STGM_READ);
    if (SUCCEEDED(out.load)) {
      wchar_t buffer[MAX_PATH * 2] = {};
      // SLGP_RAWPATH gives the target as stored, without expanding environment variables.
      if (SUCCEEDED(shell_link->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) out.target = buffer;
      buffer[0] = L'\0';
      if (SUCCEEDED(shell_link->GetWorkingDirectory(buffer, MAX_PATH * 2))) out.working_folder = buffer;
      ComPtr<IPropertyStore> store;
      // This is kept apart from load because Wine answers E_NOTIMPL here, and a test skips on
      // that.
      out.app_id_read = shell_link.As(&store);
      if (SUCCEEDED(out.app_id_read)) {
        PROPVARIANT value;
        PropVariantInit(&value);
        out.app_id_read = store->GetValue(PKEY_AppUserModel_ID, &value);
        // Only a VT_LPWSTR value is copied, into a std::wstring, before PropVariantClear frees it.
        if (SUCCEEDED(out.app_id_read) && value.vt == VT_LPWSTR) out.app_id = value.pwszVal;
        PropVariantClear(&value);
      }
    }
  }
  CoUninitialize();
  return out;
}

std::vector<Start> starts_in(const fs::path& record) {
  std::vector<Start> starts;
  std::istringstream lines(read_file(record));
  std::string line;
  // Only whole lines: one being written ends without its line feed.
  while (std::getline(lines, line) && !lines.eof()) {
    Start s;
    char version[64] = {}, data[64] = {};
    unsigned long pid = 0;
    // Example: "started version=0.1.7 data=x pid=1234" fills all three fields. %63s stops at
    // whitespace or after 63 characters, and any other line is a non-fatal failure.
    if (std::sscanf(line.c_str(), "started version=%63s data=%63s pid=%lu", version, data, &pid) == 3) {
      starts.push_back({version, data, static_cast<DWORD>(pid)});
    } else {
      ADD_FAILURE() << "not a start: " << line;
    }
  }
  return starts;
}

std::vector<Start> wait_for_starts(const fs::path& record, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    auto starts = starts_in(record);
    // At the deadline it returns what the record holds, which may be fewer than count; callers
    // check the size.
    if (starts.size() >= count || std::chrono::steady_clock::now() > deadline) return starts;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HANDLE start_program(const fs::path& program) {
  std::wstring command = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      program.parent_path().c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return nullptr;
  }
  // Only the thread handle is closed here; the caller owns the returned process handle and must
  // close it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

HANDLE start_installed_program() { return start_program(install_folder() / L"tovi.exe"); }

// A zero timeout only polls and never blocks.
bool has_ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

}  // namespace tovi::test::installer
