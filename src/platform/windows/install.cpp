// Windows install step: the installer replaces the files of the running client, so the client
// starts it and gets out of its way at once.
#include "platform/install.hpp"

#include <fmt/format.h>
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/process_end.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::platform {

std::string_view update_platform_key() { return "windows-x86_64"; }

Expected<void, std::string> install_update(const std::filesystem::path& installer) {
  // The shell runs on COM (file associations, the elevation prompt), and this is a worker thread
  // that may never have joined an apartment; one already in another apartment keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The shell rather than CreateProcess: an installer that asks for elevation gets its prompt
  // instead of failing with "elevation required".
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = installer.c_str();
  // The installer's unattended update (packaging/windows/tovi.nsi): silent, and the client started
  // again when done, the new one or, if the files could not be replaced, the old one.
  info.lpParameters = L"/S /R";
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD err = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    return unexpected(fmt::format("cannot start the installer {}: {}", path_to_utf8(installer),
                                  os_error_text(static_cast<int>(err))));
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  // The tray icon goes now: nothing unwinds past ExitProcess.
  windows::run_process_end_hooks();
  // Log lines are already on disk (the log writes unbuffered); only the C streams hold anything.
  std::fflush(nullptr);
  ExitProcess(0);
}

}  // namespace tovi::platform
