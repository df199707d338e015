// Keys and signatures made by running minisign (Linux).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/release_keys.hpp"

extern char** environ;

namespace tovi::test {

namespace {

// Runs a program found on PATH with its output discarded; throws unless it exits with 0.
void run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads as empty and stdout is discarded; stderr stays inherited, so minisign's error text
  // still shows.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The program is looked up on PATH; any spawn failure is reported as a tool that is not
  // installed.
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + " (run scripts/install-deps)");
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal and one exiting with a nonzero code both throw.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

}  // namespace

ReleaseKey make_release_key(const std::filesystem::path& dir, const std::string& name) {
  ReleaseKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -G generates a pair, -W skips the password, and -f overwrites an existing pair of the same
  // name.
  run({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()});
  // pubkey is the Base64 of the whole .pub file, as read byte for byte.
  key.pubkey = base64_encode(read_bytes(key.public_file));
  return key;
}

std::string sign_release(const ReleaseKey& key, const std::filesystem::path& file,
                         const std::string& trusted_comment, bool legacy) {
  // Legacy signatures get their own file name, so making both kinds for one file keeps both.
  // Signatures by different keys share a name, which works because each one is read back right
  // after it is written.
  std::filesystem::path sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv{"minisign", "-S",          "-s", key.secret_file.string(),
                                "-m",       file.string(), "-x", sig.string()};
  // An empty comment omits -t, leaving minisign's default trusted comment.
  if (!trusted_comment.empty()) argv.insert(argv.end(), {"-t", trusted_comment});
  if (legacy) argv.push_back("-l");
  run(argv);
  return read_bytes(sig);
}

SignedRelease::SignedRelease(std::size_t size, std::string release_version)
    : SignedRelease(random_bytes(size), std::move(release_version)) {}

SignedRelease::SignedRelease(std::string content, std::string release_version)
    : version(std::move(release_version)), bytes(std::move(content)) {
  // TempDir starts owner-only; 0755 lets other users enter the release folder. dir is the first
  // member, so it exists before this body runs.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  signer = make_release_key(dir.path(), "signer");
  other = make_release_key(dir.path(), "other");
  file = dir.path() / "tovi-release";
  write_bytes(file, bytes);
  prehashed = signed_with(release_comment(version));
  legacy = signed_with(release_comment(version), true);
  by_other = sign_release(other, file, release_comment(version));
}

std::string SignedRelease::signed_with(const std::string& trusted_comment, bool legacy_kind) const {
  return sign_release(signer, file, trusted_comment, legacy_kind);
}

}  // namespace tovi::test
