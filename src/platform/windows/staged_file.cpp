// A release file while it is downloaded, verified and installed, in a folder of its own under the
// user's temporary folder (which only that user can reach). Once it is read back for the check, it
// stays open without write sharing, so the bytes that were verified are the bytes the installer is
// started from.
#include <fmt/format.h>
#include <windows.h>

#include <random>
#include <string_view>

#include "platform/install.hpp"
#include "platform/left_over_release.hpp"
#include "platform/staged_file_name.hpp"
#include "platform/windows/find_entries.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::platform {

namespace {

std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);

using windows::for_each_found;

// A fresh folder "tovi-update-XXXXXXXX" in `parent`.
Expected<std::filesystem::path, std::string> make_own_folder(const std::filesystem::path& parent) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = parent / fmt::format("{}{:08x}", kStagingPrefix, random());
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return unexpected(fmt::format("cannot make a folder for the download in {}: {}", path_to_utf8(parent),
                                last_error_text()));
}

}  // namespace

struct StagedFile::Impl {
  std::filesystem::path dir;
  std::filesystem::path path;
  HANDLE writer = INVALID_HANDLE_VALUE;
  // Open from the first read-back on: nobody else may write the file any more.
  HANDLE reader = INVALID_HANDLE_VALUE;
  std::uint64_t size = 0;

  ~Impl() {
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    if (!path.empty()) DeleteFileW(path.c_str());
    if (!dir.empty()) RemoveDirectoryW(dir.c_str());
  }
};

StagedFile::StagedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Expected<StagedFile, std::string> StagedFile::create(std::string_view name) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec)
    return unexpected(fmt::format("cannot find the temporary folder for the download: {}", ec.message()));
  auto impl = std::make_unique<Impl>();
  auto dir = make_own_folder(temp);
  if (!dir) return unexpected(std::move(dir.error()));
  impl->dir = std::move(*dir);
  std::filesystem::path path = impl->dir / path_from_utf8(staged_file_name(name));
  impl->writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (impl->writer == INVALID_HANDLE_VALUE) {
    return unexpected(fmt::format("cannot make a file for the download in {}: {}", path_to_utf8(impl->dir),
                                  last_error_text()));
  }
  impl->path = std::move(path);
  return StagedFile(std::move(impl));
}

const std::filesystem::path& StagedFile::path() const { return impl_->path; }

Expected<void, std::string> StagedFile::append(std::span<const std::uint8_t> bytes) {
  if (impl_->writer == INVALID_HANDLE_VALUE)
    return unexpected(std::string("cannot store the download: it has been checked already"));
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(impl_->writer, bytes.data(), part, &written, nullptr) || written == 0)
      return unexpected(fmt::format("cannot store the download: {}", last_error_text()));
    bytes = bytes.subspan(written);
    impl_->size += written;
  }
  return {};
}

std::uint64_t StagedFile::size() const { return impl_->size; }

Expected<FileView, std::string> StagedFile::view() const {
  if (impl_->writer != INVALID_HANDLE_VALUE) {
    CloseHandle(impl_->writer);
    impl_->writer = INVALID_HANDLE_VALUE;
    impl_->reader = CreateFileW(impl_->path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->reader == INVALID_HANDLE_VALUE)
      return unexpected(fmt::format("cannot read the download back: {}", last_error_text()));
  }
  if (impl_->size == 0) return FileView();
  HANDLE mapping = CreateFileMappingW(impl_->reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr)
    return unexpected(fmt::format("cannot read the download back: {}", last_error_text()));
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const std::string error = data == nullptr ? last_error_text() : "";
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (data == nullptr) return unexpected(fmt::format("cannot read the download back: {}", error));
  return FileView(static_cast<const std::uint8_t*>(data), impl_->size);
}

// The standard library cannot be asked here: with mingw-w64 it takes no link for one, and would walk
// through a junction into the folder it leads to.
void remove_left_over_releases() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  for_each_found(temp / path_from_utf8(std::string(kStagingPrefix) + "*"),
                 [&](const WIN32_FIND_DATAW& entry) {
                   if (!is_left_over_release_folder(path_to_utf8(entry.cFileName), entry.dwFileAttributes))
                     return;
                   const fs::path dir = temp / entry.cFileName;
                   // A file still open (an installer that runs) refuses, and keeps its folder.
                   for_each_found(dir / L"*", [&](const WIN32_FIND_DATAW& file) {
                     if (is_left_over_release_file(file.dwFileAttributes))
                       DeleteFileW((dir / file.cFileName).c_str());
                   });
                   RemoveDirectoryW(dir.c_str());
                 });
}

FileView::~FileView() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}

}  // namespace tovi::platform
