// Release signatures in the minisign format, checked with libsodium: the public key the build is
// configured with, a detached signature (legacy Ed25519 over the file, or Ed25519 over the file's
// BLAKE2b-512 hash) and the global signature over the trusted comment. Read without sockets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  enum class Algorithm { legacy, prehashed };
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The configured key: Base64 of a minisign public-key file (comment line and key line), or the key
// line alone.
Expected<PublicKey, std::string> read_public_key(std::string_view configured);

// A signature file's text, or the Base64 of it (as release manifests usually carry it).
Expected<Signature, std::string> read_signature(std::string_view text);

// Before any download: the signature must be of a known algorithm and made with `key`.
Expected<void, std::string> check_signer(const PublicKey& key, const Signature& signature);

// The signer check, then the global signature over the file signature and the trusted comment, as
// minisign checks it: what the trusted comment says can be relied on only after this. Needs no file.
Expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The signer check, then the signature over `file`, then the global signature over the trusted
// comment. The text says which check failed.
Expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                   std::span<const std::uint8_t> file);

// As minisign shows a key id: the little-endian number in upper-case hex, without leading zeros.
std::string key_id_text(const KeyId& id);

}  // namespace tovi::updater
