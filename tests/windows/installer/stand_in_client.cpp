// Stands in for the client in the installers the tests build, and in the product's installer until
// the Windows window is built. Started, it appends one line to the file that
// TOVI_STAND_IN_CLIENT_RECORD names,
//   started version=VERSION data=DATA pid=PID
// (VERSION built in, DATA the first line of stand-in-data.txt beside the program, "-" without
// one), and then runs until it is ended, as the tray client does.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring own_folder() {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  std::wstring path(buffer, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string data_beside() {
  std::ifstream in(std::filesystem::path(own_folder() + L"stand-in-data.txt"));
  std::string line;
  if (!std::getline(in, line) || line.empty()) return "-";
  return line;
}

}  // namespace

int main() {
  wchar_t record[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"TOVI_STAND_IN_CLIENT_RECORD", record, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) {
    MessageBoxW(nullptr, L"这是安装包测试用的替身程序：Windows 窗口尚未构建。",
                L"禾朔短信助手 " TOVI_STAND_IN_VERSION_W, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  std::string line = "started version=" TOVI_STAND_IN_VERSION " data=" + data_beside() +
                     " pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != line.size()) return 3;
  for (;;) Sleep(INFINITE);
}
