// What the update service needs from the operating system: a private file for a download, the
// install step for a release file that has been verified, and the restart into the new program.
// Linux: src/platform/linux/install.cpp (the release file is the program itself, replaced in
// place). Windows: src/platform/windows/install.cpp (the release file is an installer, started
// before the client ends).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace tovi::platform {

// The key of this platform in a release manifest's "platforms" object: "linux-x86_64",
// "windows-x86_64".
std::string_view update_platform_key();

// A read-only view of a whole staged file; unmapped when it goes.
class FileView {
 public:
  FileView() = default;
  FileView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file only this process can reach, for a release while it is downloaded, verified and installed.
// It is removed when the object goes, whatever happened.
class StagedFile {
 public:
  // `name`: the release file's own name (last segment of its address), for platforms that must
  // start the file by name; it never leaves the staging folder.
  static Expected<StagedFile, std::string> create(std::string_view name);
  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  ~StagedFile();

  Expected<void, std::string> append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const;
  // Everything appended so far, as one view.
  Expected<FileView, std::string> view() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  explicit StagedFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct InstallRequest {
  // The program file of the running client.
  std::filesystem::path executable;
  // Ends the client with an exit code, as the tray's quit does (exit hooks, then the loop ends).
  std::function<void(int code)> exit;
};

// Installs a release file that the caller has verified; nothing else may reach this step.
// Linux: writes it beside `executable` under a fresh name, flushes it, makes it executable and
// renames it over `executable`; on any failure the installed program is unchanged and the text says
// why (a folder the user cannot write: update through the package instead). The client runs on;
// a restart starts the new program.
// Windows: starts the installer and calls `exit(0)`; the installer starts the client again. The
// staged file then belongs to the installer and must outlive the client.
Expected<void, std::string> install_release(const StagedFile& verified, const InstallRequest& request);

// The program file of this process; after an install, the path where the new program now is.
Expected<std::filesystem::path, std::string> running_executable();

// Starts `executable` with `args` (args[0] is the program name) as the next instance of the client;
// it begins its work once this process has ended (see wait_for_predecessor).
Expected<void, std::string> start_successor(const std::filesystem::path& executable,
                                            const std::vector<std::string>& args);

// First thing at start: in a process started by start_successor, waits (at most a few seconds)
// until the process that started it has ended, so two instances never overlap. Otherwise returns
// at once.
void wait_for_predecessor();

}  // namespace tovi::platform
