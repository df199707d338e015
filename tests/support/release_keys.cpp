#include "support/release_keys.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tovi::test {

namespace {

// Runs a program found on PATH with its output discarded; throws unless it exits with 0.
void run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + " (run scripts/install-deps)");
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

}  // namespace

ReleaseKey make_release_key(const std::filesystem::path& dir, const std::string& name) {
  ReleaseKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
  run({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()});
  key.pubkey = base64_encode(read_bytes(key.public_file));
  return key;
}

std::string sign_release(const ReleaseKey& key, const std::filesystem::path& file, bool legacy) {
  std::filesystem::path sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv{"minisign", "-S",          "-s", key.secret_file.string(),
                                "-m",       file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  run(argv);
  return read_bytes(sig);
}

SignedRelease::SignedRelease(std::string content) : bytes(std::move(content)) {
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  signer = make_release_key(dir.path(), "signer");
  other = make_release_key(dir.path(), "other");
  file = dir.path() / "tovi-release";
  write_bytes(file, bytes);
  prehashed = sign_release(signer, file);
  legacy = sign_release(signer, file, true);
  by_other = sign_release(other, file);
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string random_bytes(std::size_t size) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string out(size, '\0');
  randombytes_buf(out.data(), size);
  return out;
}

}  // namespace tovi::test
