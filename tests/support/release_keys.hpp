// Release keys and signatures made with minisign when a test runs (on Windows, by minisign on the
// build machine before the test program starts), so no secret key ever lives in the repository; plus
// the small file helpers the update tests share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovi::test {

struct ReleaseKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string pubkey;  // Base64 of the public-key file, as a build is configured with it
};

// A new key pair without a password in `dir`, named `name`.pub and `name`.key. Throws
// std::runtime_error when minisign fails.
ReleaseKey make_release_key(const std::filesystem::path& dir, const std::string& name);

// minisign's signature file for `file`: prehashed, or the legacy kind when asked.
std::string sign_release(const ReleaseKey& key, const std::filesystem::path& file, bool legacy = false);

// `size` bytes that differ from run to run.
std::string random_bytes(std::size_t size);

// A release file of `size` random bytes, signed by `signer` (prehashed and legacy) and by `other`,
// in a folder of its own that others may enter.
struct SignedRelease {
  // On Windows, where minisign cannot run, the set made beforehand by tests/windows/make-release-set
  // (in the folder TOVI_RELEASE_SET), whose file must be of that size.
  explicit SignedRelease(std::size_t size);
  // A release file with these bytes (not on Windows).
  explicit SignedRelease(std::string content);
  TempDir dir;
  ReleaseKey signer;
  ReleaseKey other;
  std::filesystem::path file;
  std::string bytes;
  std::string prehashed;
  std::string legacy;
  std::string by_other;
};

std::string base64_encode(std::string_view bytes);
std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tovi::test
