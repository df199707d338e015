// The Windows side of the release keys: minisign cannot run under Wine, so the keys and
// signatures come from the set tests/windows/make-release-set made on the build machine, in the
// folder TOVI_RELEASE_SET (a Windows path).
#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

#include "support/release_keys.hpp"
#include "util/path_text.hpp"

namespace tovi::test {

SignedRelease::SignedRelease(std::size_t size) {
  const char* set = std::getenv("TOVI_RELEASE_SET");
  if (set == nullptr || *set == '\0') {
    throw std::runtime_error(
        "TOVI_RELEASE_SET is not set: on Windows the release keys and signatures come from "
        "tests/windows/make-release-set (ctest runs it first)");
  }
  const std::filesystem::path from = path_from_utf8(set);
  bytes = read_bytes(from / "tovi-release");
  if (bytes.size() != size) {
    throw std::runtime_error(
        fmt::format("the release set's file has {} bytes where the test asks for {}: make it with that size",
                    bytes.size(), size));
  }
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

}  // namespace tovi::test
