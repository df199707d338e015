// The Windows side of the release keys: minisign cannot run under Wine, so the keys and
// signatures come from the set tests/windows/make-release-set made on the build machine, in the
// folder TOVI_RELEASE_SET (a Windows path).
#include <fmt/format.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/release_keys.hpp"
#include "util/path_text.hpp"

namespace tovi::test {

namespace {

// Resolves the folder on every call. An unset or empty TOVI_RELEASE_SET throws with the script to
// run, so no read is attempted against a relative path.
std::filesystem::path release_set() {
  const char* set = std::getenv("TOVI_RELEASE_SET");
  if (set == nullptr || *set == '\0') {
    throw std::runtime_error(
        "TOVI_RELEASE_SET is not set: on Windows the release keys and signatures come from "
        "tests/windows/make-release-set (ctest runs it first)");
  }
  // The variable's bytes are taken as UTF-8 text for the path.
  return path_from_utf8(set);
}

}  // namespace

// The set on disk is made for one version and one file size, so both are checked before anything
// is used, and a mismatch throws with what to change. For example, asking for 1024 bytes when
// tovi-release holds 2048 throws. After that, two key pairs, the release file and its three
// detached signatures are read from fixed names in the folder.
SignedRelease::SignedRelease(std::size_t size, std::string release_version)
    : version(std::move(release_version)) {
  if (version != "0.1.7") {
    throw std::runtime_error("the release set is made for version 0.1.7, not " + version);
  }
  const std::filesystem::path from = release_set();
  bytes = read_bytes(from / "tovi-release");
  if (bytes.size() != size) {
    throw std::runtime_error(
        fmt::format("the release set's file has {} bytes where the test asks for {}: make it with that size",
                    bytes.size(), size));
  }
  // A key's pubkey is the base64 of the whole .pub file as read, beside the paths of both of its
  // files.
  auto key = [&](const std::string& name) {
    ReleaseKey k{from / (name + ".pub"), from / (name + ".key"), {}};
    k.pubkey = base64_encode(read_bytes(k.public_file));
    return k;
  };
  signer = key("signer");
  other = key("other");
  file = from / "tovi-release";
  prehashed = read_bytes(from / "tovi-release.minisig");
  legacy = read_bytes(from / "tovi-release.legacy.minisig");
  by_other = read_bytes(from / "tovi-release.other.minisig");
}

// Signatures are found by position. If the trusted comment is line n of signed.txt, counting from
// 0, its signature is signed-n.minisig, so the third line maps to signed-2.minisig. Only
// non-legacy requests search the list, and a comment that is not listed reaches the throw.
std::string SignedRelease::signed_with(const std::string& trusted_comment, bool legacy_kind) const {
  const std::filesystem::path from = release_set();
  if (!legacy_kind) {
    std::istringstream listed(read_bytes(from / "signed.txt"));
    std::string line;
    for (int n = 0; std::getline(listed, line); ++n) {
      if (line == trusted_comment) return read_bytes(from / fmt::format("signed-{}.minisig", n));
    }
  }
  throw std::runtime_error("the release set has no " + std::string(legacy_kind ? "legacy " : "") +
                           "signature with the trusted comment \"" + trusted_comment +
                           "\": add it to tests/windows/make-release-set");
}

}  // namespace tovi::test
