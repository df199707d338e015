#include "end_programs.hpp"

#include <fmt/format.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::setup {
namespace {

namespace fs = std::filesystem;

// The client takes no quit request from another process (a close only hides its window): it is
// ended outright.
constexpr UINT kEndedExitCode = 1;
constexpr DWORD kEndTimeoutMs = 30'000;
// How long a program that started this process (through the installer or the uninstaller) has to
// end by itself before it is ended: the client ends itself right after starting its update, the
// uninstaller right after starting its copy in the temporary folder. Ended outright, either would
// end with another exit code than its own.
constexpr DWORD kStarterGraceMs = 10'000;
// A process started from the folder while others are being ended is caught by the next round.
constexpr int kRounds = 5;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// The folder as the system names a running program's file: full, long names, no trailing separator.
std::wstring canonical_folder(const fs::path& folder) {
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(n < full.size() ? n : 0);
  if (full.empty()) full = folder.native();
  std::wstring longer(32768, L'\0');
  n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  if (n > 0 && n < longer.size()) full.assign(longer.data(), n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

struct Running {
  DWORD pid;
  std::wstring image;
  Handle process;
  // This process descends from it.
  bool starter = false;
  bool ended_itself = false;
};

// The ids of the processes this one descends from, as far as they still run.
std::unordered_set<DWORD> ancestors(const std::vector<PROCESSENTRY32W>& all) {
  std::unordered_map<DWORD, DWORD> parent_of;
  for (const auto& entry : all) parent_of[entry.th32ProcessID] = entry.th32ParentProcessID;
  std::unordered_set<DWORD> found;
  for (auto it = parent_of.find(GetCurrentProcessId()); it != parent_of.end();
       it = parent_of.find(it->second)) {
    // The id of a parent that has ended may have gone to a newer process: the chain stops where it
    // would turn back on itself. A wrong link costs only the wait for that process.
    if (it->second == 0 || !found.insert(it->second).second) break;
  }
  return found;
}

Expected<std::vector<Running>, std::string> programs_in(const std::wstring& folder) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    return unexpected("cannot list the running processes: " +
                      os_error_text(static_cast<int>(GetLastError())));
  }
  std::vector<PROCESSENTRY32W> all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    all.push_back(entry);
  const auto starters = ancestors(all);

  std::vector<Running> found;
  for (const auto& entry : all) {
    if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
    // Another user's process cannot be opened; it cannot run from this user's install either.
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               entry.th32ProcessID));
    if (process.get() == nullptr) continue;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
    image.resize(size);
    if (!same_path(fs::path(image).parent_path().native(), folder)) continue;
    found.push_back(
        {entry.th32ProcessID, std::move(image), std::move(process), starters.contains(entry.th32ProcessID)});
  }
  return found;
}

}  // namespace

Expected<int, std::string> end_programs_in(const fs::path& folder) {
  const std::wstring where = canonical_folder(folder);
  int ended = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto running = programs_in(where);
    if (!running) return unexpected(std::move(running.error()));
    if (running->empty()) return ended;
    for (Running& p : *running) {
      p.ended_itself = p.starter && WaitForSingleObject(p.process.get(), kStarterGraceMs) == WAIT_OBJECT_0;
      // A process that ended by itself meanwhile refuses the call; the wait below settles it.
      if (!p.ended_itself) TerminateProcess(p.process.get(), kEndedExitCode);
    }
    for (Running& p : *running) {
      if (p.ended_itself) continue;
      if (WaitForSingleObject(p.process.get(), kEndTimeoutMs) != WAIT_OBJECT_0) {
        return unexpected(fmt::format("{} (process {}) did not end", path_to_utf8(p.image), p.pid));
      }
      ++ended;
    }
  }
  return unexpected(fmt::format("programs keep starting in {}", path_to_utf8(folder)));
}

}  // namespace tovi::setup
