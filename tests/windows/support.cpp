/*
 * Gives the Windows tests the values they check against, taken from the system directly rather
 * than through the client. It converts UTF-8 to UTF-16, reads the environment and the module path,
 * reads and splits files, and reads raw values under
 * HKEY_CURRENT_USER\Software\Classes\AppUserModelId. Names include the process id and tick count,
 * so keys and folders differ from those of earlier runs. make_write_denied_key builds the key the
 * tests use to provoke a refused write, and checks that the refusal is real before any case relies
 * on it.
 */
#include "windows/support.hpp"

#include <gtest/gtest.h>
// after windows.h
#include <sddl.h>

#include <fstream>
#include <iterator>

namespace tovi::test::windows {

// Process id plus milliseconds since boot, as in "tovi.test.4242.987654.display". Two calls with
// the same `what` in the same millisecond return the same name.
std::string unique_name(std::string_view what) {
  return "tovi.test." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64()) + "." +
         std::string(what);
}

// Two passes: the first call only measures, the second fills. A count of 0 gives an empty string.
std::wstring wide(std::string_view utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The buffer holds the largest value the system allows. A missing variable returns 0, and one that
// does not fit returns the size it needs, which is not below the buffer size. Both give an empty
// string.
std::wstring env(const wchar_t* name) {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n < buffer.size() ? n : 0);
  return buffer;
}

// The path is taken from the count the call returns, not from a terminator.
std::filesystem::path own_program() {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return std::filesystem::path(std::wstring(buffer, n));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A trailing line feed adds no empty last line, so "a\nb\n" gives {"a", "b"}. "a\n\nb" keeps the
// empty middle line, and carriage returns stay in the lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring key_path(std::string_view identifier) {
  return L"Software\\Classes\\AppUserModelId\\" + wide(identifier);
}

// Queries twice, first for the size and then for the bytes. A missing key or value gives nullopt,
// so a test can tell a value that was not written from one that was written empty.
std::optional<RawValue> read_value(std::string_view identifier, const wchar_t* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path(identifier).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  RawValue v;
  DWORD size = 0;
  LSTATUS s = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
  if (s == ERROR_SUCCESS) {
    v.bytes.resize(size);
    s = RegQueryValueExW(key, name, nullptr, &v.type, v.bytes.data(), &size);
  }
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return std::nullopt;
  return v;
}

// Returns 0 when the key cannot be opened, so a missing key counts the same as an empty one.
DWORD value_count(std::string_view identifier) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path(identifier).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  return values;
}

// For example, "a" gives the four bytes 61 00 00 00: one UTF-16 unit and the NUL unit,
// little-endian.
std::vector<BYTE> reg_sz_bytes(std::string_view utf8) {
  std::wstring units = wide(utf8);
  units.push_back(L'\0');
  auto* p = reinterpret_cast<const BYTE*>(units.data());
  return std::vector<BYTE>(p, p + units.size() * sizeof(wchar_t));
}

// The key is created with full access. Its DACL is then replaced on the open handle from the
// descriptor text, and the descriptor is freed once it has been applied.
void make_write_denied_key(std::string_view identifier) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path(identifier).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Wine ignores permissions given at creation, so they are set on the key afterwards.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRWDSD;;;WD)", SDDL_REVISION_1,
                                                                   &sd, nullptr));
  LSTATUS set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  RegCloseKey(key);
  // Checked only after the handle is closed, so an early return from the assertion leaves no key
  // open.
  ASSERT_EQ(set, ERROR_SUCCESS);
  HKEY probe;
  // Opening the key for KEY_SET_VALUE is the probe. Only ERROR_ACCESS_DENIED shows that a write
  // will really be refused.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_path(identifier).c_str(), 0, KEY_SET_VALUE, &probe),
            ERROR_ACCESS_DENIED)
      << "the system does not refuse the write, so a case built on it would prove nothing";
}

}  // namespace tovi::test::windows
