// The update's install step on Linux: the release file is the client's program (its assets are
// embedded), so installing is replacing the program file atomically; restarting starts the new file.
#include "platform/install.hpp"
#include "platform/linux/replace_program.hpp"
#include "platform/staged_file_name.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// The process environment, declared by POSIX; start_successor copies it for the new instance.
extern char** environ;

namespace tovi::platform {

namespace {

// Set in the environment of a restarted client: the process id it waits for.
constexpr const char* kPredecessorVar = "TOVI_RESTARTED_FROM";
constexpr auto kPredecessorWait = std::chrono::seconds(10);

std::string errno_text(int err) { return std::strerror(err); }

// Retries after EINTR and continues after short writes. A write of zero bytes counts as failure,
// so the loop cannot spin forever.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes a descriptor, and removes the half-made file it writes unless that was handed over.
class FileGuard {
 public:
  FileGuard(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileGuard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Closes the descriptor; false with errno when the close reports a write error.
  bool close() {
    // fd_ is set to -1 before the close, so the destructor never closes the descriptor again, even
    // when the close fails.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  // After the rename, path_ names the installed program; clearing it stops the destructor from
  // unlinking that file.
  void keep() { path_.clear(); }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::string_view update_platform_key() { return "linux-x86_64"; }

// ---- staged file ---------------------------------------------------------------------------------

struct StagedFile::Impl {
  std::filesystem::path dir;
  std::filesystem::path path;
  int fd = -1;
  std::uint64_t size = 0;
  // Cleanup runs in order: the descriptor, then the file, then the folder, which rmdir removes
  // only when it is empty.
  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
};

StagedFile::StagedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Expected<StagedFile, std::string> StagedFile::create(std::string_view name) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  auto impl = std::make_unique<Impl>();
  // A folder of our own (mode 0700): nobody else can reach the file while it is checked.
  std::string templ = (temp / "tovi-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    return unexpected(
        fmt::format("cannot make a folder for the download in {}: {}", temp.string(), errno_text(errno)));
  }
  // dir is set before the file is opened, so a failed open still removes the folder through Impl's
  // destructor.
  impl->dir = templ;
  std::filesystem::path path = impl->dir / staged_file_name(name);
  // O_EXCL creates only a new file, with mode 0600.
  impl->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (impl->fd < 0) {
    return unexpected(
        fmt::format("cannot make a file for the download in {}: {}", impl->dir.string(), errno_text(errno)));
  }
  // path is set only after the open succeeded, so the destructor never unlinks a file this call
  // did not make.
  impl->path = std::move(path);
  return StagedFile(std::move(impl));
}

const std::filesystem::path& StagedFile::path() const { return impl_->path; }

Expected<void, std::string> StagedFile::append(std::span<const std::uint8_t> bytes) {
  if (!write_all(impl_->fd, bytes.data(), bytes.size()))
    return unexpected(fmt::format("cannot store the download: {}", errno_text(errno)));
  impl_->size += bytes.size();
  return {};
}

std::uint64_t StagedFile::size() const { return impl_->size; }

Expected<FileView, std::string> StagedFile::view() const {
  // An mmap of length zero fails, so an empty download gives an empty view instead.
  if (impl_->size == 0) return FileView();
  // A read-only private mapping of the whole file; FileView's destructor unmaps it.
  void* data = ::mmap(nullptr, impl_->size, PROT_READ, MAP_PRIVATE, impl_->fd, 0);
  if (data == MAP_FAILED)
    return unexpected(fmt::format("cannot read the download back: {}", errno_text(errno)));
  return FileView(static_cast<const std::uint8_t*>(data), impl_->size);
}

FileView::~FileView() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

// ---- install -------------------------------------------------------------------------------------

Expected<void, std::string> replace_program(const std::filesystem::path& release,
                                            const std::filesystem::path& program) {
  const std::filesystem::path dir = program.parent_path();
  struct stat installed {};
  // The installed program's mode is read before anything is written, so a missing program changes
  // nothing.
  if (::stat(program.c_str(), &installed) != 0) {
    return unexpected(fmt::format("cannot install the update: the program file {} cannot be read ({})",
                                  program.string(), errno_text(errno)));
  }
  int source = ::open(release.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    return unexpected(
        fmt::format("cannot install the update: the downloaded file cannot be read ({})", errno_text(errno)));
  }
  // An empty path means this guard only closes the descriptor and never unlinks the downloaded
  // file.
  FileGuard from(source, {});

  // The temporary file sits in the program's own folder, hidden by its leading dot, so the final
  // rename stays on one filesystem. Example: "tovi" gives ".tovi.update-XXXXXX".
  std::string temp_path = (dir / ("." + program.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // These error codes mean the folder itself cannot be written to, which gets its own message.
    if (err == EACCES || err == EPERM || err == EROFS) {
      return unexpected(fmt::format(
          "cannot install the update: the program's folder {} is not writable ({}); this installation "
          "is managed by a package or an administrator, so update it through its package instead",
          dir.string(), errno_text(err)));
    }
    return unexpected(fmt::format("cannot install the update: cannot create a file in {} ({})", dir.string(),
                                  errno_text(err)));
  }
  FileGuard temp(fd, temp_path);
  // The lambda reads errno when it is called, so it must be called right after the call that
  // failed.
  auto failed = [&](std::string_view step) {
    return unexpected(
        fmt::format("cannot install the update: {} failed ({}); the installed program is unchanged", step,
                    errno_text(errno)));
  };

  // The copy goes through a 1 MiB buffer.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(from.fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("reading the downloaded file");
    if (n == 0) break;
    if (!write_all(temp.fd(), buffer.data(), static_cast<std::size_t>(n)))
      return failed("writing the new program");
  }
  // The new program keeps the installed one's permissions, and can always be run by its owner.
  mode_t mode = (installed.st_mode & 0777) | S_IRUSR | S_IXUSR;
  // The new mode keeps the installed permission bits and adds read and execute for the owner.
  // Example: 0755 stays 0755; 0640 becomes 0740.
  if (::fchmod(temp.fd(), mode) != 0) return failed("making the new program executable");
  // The contents are flushed before the rename, so the program name never points at a file that is
  // only partly written.
  if (::fsync(temp.fd()) != 0) return failed("flushing the new program");
  // The close is checked because it can report a write error that was deferred.
  if (!temp.close()) return failed("closing the new program");
  // rename replaces the program's name in one step, while the running process keeps the old file.
  // On failure the guard unlinks the temporary file.
  if (::rename(temp.path().c_str(), program.c_str()) != 0) return failed("replacing the program file");
  temp.keep();
  // The rename itself is durable once the folder is flushed; a failure here loses nothing.
  if (int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

// Nothing to remove here: on Linux each staged file removes itself through its destructor.
void remove_left_over_releases() {}

Expected<void, std::string> install_update(const std::filesystem::path& release) {
  auto program = running_executable();
  if (!program) return unexpected(std::move(program.error()));
  return replace_program(release, *program);
}

// ---- restart -------------------------------------------------------------------------------------

Expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return unexpected(fmt::format("cannot find the running program: {}", ec.message()));
  // After an install the link names the replaced file; the new program has its path.
  constexpr std::string_view deleted = " (deleted)";
  // The link gains " (deleted)" once the file it named was replaced. The suffix is stripped only
  // when a file exists at the bare path.
  if (path.ends_with(deleted) && std::filesystem::exists(path.substr(0, path.size() - deleted.size()), ec))
    path.resize(path.size() - deleted.size());
  return std::filesystem::path(path);
}

Expected<void, std::string> start_successor(const std::filesystem::path& executable,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // Any inherited value of the variable is dropped, so the new instance sees only this process's
    // id.
    if (!std::string_view(*e).starts_with(std::string(kPredecessorVar) + "=")) env_text.emplace_back(*e);
  }
  env_text.push_back(fmt::format("{}={}", kPredecessorVar, ::getpid()));
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // With empty args, argv holds just the executable path.
  std::vector<std::string> argv_text = args.empty() ? std::vector<std::string>{executable.string()} : args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The new instance starts clean: default signal handling, nothing of ours open but stdio.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  // The empty mask leaves no signal blocked in the new process, and SIGPIPE is reset to its
  // default action.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes every descriptor from 3 upward in the new process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  int err = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number directly instead of setting errno.
  if (err != 0) return unexpected(fmt::format("cannot start {}: {}", executable.string(), errno_text(err)));
  return {};
}

void wait_for_predecessor() {
  const char* value = std::getenv(kPredecessorVar);
  if (value == nullptr) return;
  std::string_view text(value);
  pid_t predecessor = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), predecessor);
  ::unsetenv(kPredecessorVar);
  // The variable is already removed, whether or not it parses. Trailing characters are rejected,
  // and so are pids 0 and 1, since an orphan can be handed to pid 1 and the wait could then never
  // see a change.
  if (ec != std::errc() || end != text.data() + text.size() || predecessor <= 1) return;
  // The predecessor is our parent until it has ended; then we belong to another process.
  auto deadline = std::chrono::steady_clock::now() + kPredecessorWait;
  // Polls every 20 ms and stops when the parent changes or after 10 s.
  while (::getppid() == predecessor && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace tovi::platform
