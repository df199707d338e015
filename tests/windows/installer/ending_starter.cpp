// Starts a program and ends by itself a moment later with exit code 0, as the client does after
// starting its update and the uninstaller after starting its copy of itself: it gives the program
// up to two seconds to end first.
//   ending-starter PROGRAM [ARGS...]   (arguments without quotes in them)
// Exit code 0, or 2 when the program could not be started.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command;
  for (int i = 1; i < argc; ++i) command += (i > 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 2;
  WaitForSingleObject(process.hProcess, 2000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
