// Restarting the client on Windows: the new process learns the old one's id from the environment
// and waits for it to end before it starts its own work.
#include <fmt/format.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/install.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/system_text.hpp"
#include "util/path_text.hpp"

namespace tovi::platform {

namespace {

constexpr const wchar_t* kPredecessorVar = L"TOVI_RESTARTED_FROM";
constexpr DWORD kPredecessorWaitMs = 10000;

}  // namespace

Expected<std::filesystem::path, std::string> running_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return unexpected(
          fmt::format("cannot find the running program: {}", windows::system_message(GetLastError())));
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

Expected<void, std::string> start_successor(const std::filesystem::path& executable,
                                            const std::vector<std::string>& args) {
  std::vector<std::wstring> wide_args{executable.wstring()};
  for (std::size_t i = 1; i < args.size(); ++i) wide_args.push_back(windows::wide_from_utf8(args[i]));
  std::wstring line = windows::command_line(wide_args);
  // The child inherits the environment as it is when it starts: set the variable for it only.
  SetEnvironmentVariableW(kPredecessorVar, std::to_wstring(GetCurrentProcessId()).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process);
  DWORD err = GetLastError();
  SetEnvironmentVariableW(kPredecessorVar, nullptr);
  if (!started)
    return unexpected(
        fmt::format("cannot start {}: {}", path_to_utf8(executable), windows::system_message(err)));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

void wait_for_predecessor() {
  wchar_t value[32];
  DWORD n = GetEnvironmentVariableW(kPredecessorVar, value, 32);
  if (n == 0 || n >= 32) return;
  SetEnvironmentVariableW(kPredecessorVar, nullptr);
  wchar_t* end = nullptr;
  unsigned long pid = std::wcstoul(value, &end, 10);
  if (end == value || *end != L'\0' || pid == 0) return;
  HANDLE predecessor = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (predecessor == nullptr) return;  // already gone
  WaitForSingleObject(predecessor, kPredecessorWaitMs);
  CloseHandle(predecessor);
}

}  // namespace tovi::platform
