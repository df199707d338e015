// Stands in for a downloaded installer: writes the arguments it was started with, one per line in
// UTF-8, to the file named by TOVI_STAND_IN_RECORD, and ends. The file appears whole (written
// beside it, then renamed), so a test that waits for it never reads half of it.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t record[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"TOVI_STAND_IN_RECORD", record, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return 2;

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string text;
  for (int i = 0; i < argc; ++i) text += utf8(argv[i]) + "\n";
  LocalFree(argv);

  std::wstring temp = std::wstring(record) + L".part";
  HANDLE file =
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) return 4;
  return MoveFileExW(temp.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
