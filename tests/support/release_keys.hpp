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

// The trusted comment tools/release writes for a release of `version`.
std::string release_comment(std::string_view version, std::string_view file_name = "tovi-release");

// minisign's signature file for `file` with `trusted_comment` (minisign's own default, which names
// no version, when empty): prehashed, or the legacy kind when asked.
std::string sign_release(const ReleaseKey& key, const std::filesystem::path& file,
                         const std::string& trusted_comment, bool legacy = false);

// `size` bytes that differ from run to run.
std::string random_bytes(std::size_t size);

// A release file of `size` random bytes for `version`, signed as tools/release signs it by `signer`
// (prehashed and legacy) and by `other`, in a folder of its own that others may enter.
struct SignedRelease {
  // On Windows, where minisign cannot run, the set made beforehand by tests/windows/make-release-set
  // (in the folder TOVI_RELEASE_SET, for version 0.1.7), whose file must be of that size.
  explicit SignedRelease(std::size_t size, std::string release_version = "0.1.7");
  // A release file with these bytes (not on Windows).
  explicit SignedRelease(std::string content, std::string release_version = "0.1.7");
  // Signed by `signer` with another trusted comment (on Windows, one the set was made with).
  std::string signed_with(const std::string& trusted_comment, bool legacy = false) const;

  TempDir dir;
  std::string version;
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
