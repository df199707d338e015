// What the update service needs from the system: a private file for a download, the install step
// for a release file whose signature the updater has already verified, and the restart into the
// new program. Each system has its own implementation under platform/ (linux/install.cpp,
// windows/install.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  FileView(FileView&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  FileView& operator=(FileView&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file in a folder only this user can reach, for a release while it is downloaded, verified and
// installed. It is removed when the object goes, whatever happened.
class StagedFile {
 public:
  // `name`: the release file's own name (last segment of its address); it keeps it, so that a
  // system that starts the file (an installer) sees its name and extension.
  static Expected<StagedFile, std::string> create(std::string_view name);
  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  ~StagedFile();

  const std::filesystem::path& path() const;
  Expected<void, std::string> append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const;
  // Everything appended so far, as one view. Appending ends here: Windows keeps the file from
  // writers from now on, so the installer starts from the bytes that were checked.
  Expected<FileView, std::string> view() const;

  struct Impl;

 private:
  explicit StagedFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Installs the release file at `release`, which the updater has verified; nothing else may reach
// this step.
// Windows: the release is an installer: starts it and ends this process with exit code 0 (the
// installer starts the client again), so the call returns only when the installer could not be
// started, with the reason.
// Linux: the release is the client's program: it replaces the running program in place
// (replace_program in platform/linux/replace_program.hpp) and returns; the caller restarts the
// client itself.
Expected<void, std::string> install_update(const std::filesystem::path& release);

// At start, before any download: removes the release files earlier updates left in the temporary
// folder. Windows: the client ends while the installer it started runs from there, so every update
// leaves its staged installer behind; one still in use (an installer still running) stays for the
// next start. Linux: the install step returns and its staged file removes itself; nothing is left.
void remove_left_over_releases();

// The program file of this process; after an install in place, the path of the new program.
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
