// What the installer and the uninstaller cannot do well in their own script language; run from
// their temporary plug-in folder and never installed:
//   setup-helper end-programs FOLDER     end the programs running from FOLDER and wait for them
//   setup-helper swap FOLDER NAME...     put FOLDER\NAME.tovi-new in place of each FOLDER\NAME
//   setup-helper app-id LINK ID          give the shortcut LINK the application user model id ID
//   setup-helper forget-passwords ID     delete the passwords the client remembered (uninstall)
//   setup-helper remove-folder FOLDER    delete FOLDER and what it holds, waiting a few seconds for
//                                        a program that still holds a file there (uninstall)
// Exit code 0: done; 1: failed, nothing changed; 2: a swap failed and the old files could not all
// be put back; 64: bad arguments. What went wrong goes to standard output, which the installer
// copies into its details list, in UTF-16 so that any path survives.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "end_programs.hpp"
#include "file_swap.hpp"
#include "folder_removal.hpp"
#include "platform/windows/credential_store.hpp"
#include "platform/windows/system_text.hpp"
#include "shortcut_app_id.hpp"

namespace {

using tovi::platform::windows::wide_from_utf8;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNotRestored = 2;
constexpr int kUsage = 64;

void say(std::wstring_view line) {
  std::fputws(std::wstring(line).c_str(), stdout);
  std::fputws(L"\n", stdout);
  std::fflush(stdout);
}

int usage() {
  say(L"usage: setup-helper end-programs FOLDER | swap FOLDER NAME... | app-id LINK ID | forget-passwords "
      L"ID | remove-folder FOLDER");
  return kUsage;
}

int end_programs(const std::wstring& folder) {
  auto ended = tovi::setup::end_programs_in(folder);
  if (!ended) {
    say(L"cannot end the programs running from the install folder: " + wide_from_utf8(ended.error()));
    return kFailed;
  }
  if (*ended > 0) say(L"ended " + std::to_wstring(*ended) + L" program(s) running from " + folder);
  return kDone;
}

int swap(const std::wstring& folder, const std::vector<std::wstring>& names) {
  auto swapped = tovi::setup::swap_in(folder, names);
  if (swapped) return kDone;
  say(L"the new files were not put in place: " + wide_from_utf8(swapped.error().message));
  return swapped.error().restored ? kFailed : kNotRestored;
}

int app_id(const std::wstring& link, const std::wstring& id) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    say(L"cannot start COM: " + wide_from_utf8(tovi::platform::windows::system_message(hr)));
    return kFailed;
  }
  auto set = tovi::setup::set_shortcut_app_id(link, id);
  CoUninitialize();
  if (set) return kDone;
  say(wide_from_utf8(set.error()));
  return kFailed;
}

int forget_passwords(const std::wstring& identifier) {
  auto forgotten = tovi::platform::windows::forget_remembered_passwords(
      tovi::platform::windows::utf8_from_wide(identifier));
  if (!forgotten) {
    say(wide_from_utf8(forgotten.error()));
    return kFailed;
  }
  if (*forgotten > 0) say(L"forgot " + std::to_wstring(*forgotten) + L" remembered password(s)");
  return kDone;
}

int remove_folder(const std::wstring& folder) {
  auto removed = tovi::setup::remove_folder(folder);
  if (removed) return kDone;
  say(wide_from_utf8(removed.error()));
  return kFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_U16TEXT);
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == L"end-programs") return end_programs(args[1]);
  if (args.size() >= 3 && args[0] == L"swap") return swap(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == L"app-id") return app_id(args[1], args[2]);
  if (args.size() == 2 && args[0] == L"forget-passwords") return forget_passwords(args[1]);
  if (args.size() == 2 && args[0] == L"remove-folder") return remove_folder(args[1]);
  return usage();
}
