// Reading and checking minisign keys and signatures with libsodium.
#include "desktop/updater/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tovi::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Decoded signature line: 2 bytes of algorithm, 8 of key id, 64 of Ed25519 signature, 74 in all.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
// Decoded key line: 2 bytes of algorithm, 8 of key id, 32 of Ed25519 public key, 42 in all.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;

void ensure_sodium() {
  // Idempotent and thread-safe; it fails only without a randomness source, which verification
  // does not need.
  if (sodium_init() < 0) return;
}

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Standard Base64 with padding; line breaks and blanks inside are skipped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four Base64 characters give at most three bytes, plus slack for a trailing partial group; the
  // result is cut to the decoded length.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  // Empty input counts as a failure, so callers never get an empty key or signature.
  if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len,
                                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Lines may end in CRLF or LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  // Callers check the decoded length first, so at least N bytes follow `from`.
  std::memcpy(out.data(), from, N);
}

Expected<Signature, std::string> read_signature_file(std::string_view text) {
  auto fault = [](std::string_view what) {
    return unexpected(fmt::format("the update signature is malformed: {}", what));
  };
  auto lines = lines_of(text);
  if (lines.size() < 4) return fault("it needs four lines");
  // Exactly four lines are accepted: the untrusted comment, the signature, the trusted comment and
  // the global signature.
  if (lines.size() > 4) return fault("there is text after the global signature");
  if (!lines[0].starts_with(kUntrusted)) return fault("the first line is not an untrusted comment");
  auto sig = base64_decode(lines[1]);
  if (!sig) return fault("the signature line is not valid Base64");
  if (sig->size() != kSignatureLineBytes) return fault("the signature line has the wrong length");
  if (!lines[2].starts_with(kTrusted)) return fault("the third line is not a trusted comment");
  auto global = base64_decode(lines[3]);
  if (!global) return fault("the global signature is not valid Base64");
  if (global->size() != 64) return fault("the global signature has the wrong length");

  Signature s;
  // The decoded length was checked above, so these two bytes exist; "Ed" signs the file itself and
  // "ED" signs its BLAKE2b-512 hash.
  std::string_view algorithm(reinterpret_cast<const char*>(sig->data()), 2);
  if (algorithm == "Ed") {
    s.algorithm = Signature::Algorithm::legacy;
  } else if (algorithm == "ED") {
    s.algorithm = Signature::Algorithm::prehashed;
  } else {
    return unexpected(std::string("the update signature uses an unsupported algorithm"));
  }
  // Bytes 2 to 9 are the key id, and bytes 10 to 73 are the file signature.
  copy_into(s.key_id, sig->data() + 2);
  copy_into(s.file_signature, sig->data() + 10);
  // The trusted comment is kept without its prefix; the global signature covers exactly these
  // bytes after the file signature.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(s.global_signature, global->data());
  return s;
}

bool ed25519_valid(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
                   std::size_t length, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::uint64_t value = 0;
  // The id bytes are little-endian, so the last byte becomes the most significant: {0x01, 0x02, 0,
  // 0, 0, 0, 0, 0} gives 0x0201 and prints as "201", without leading zeros.
  for (auto it = id.rbegin(); it != id.rend(); ++it) value = value << 8 | *it;
  return fmt::format("{:X}", value);
}

Expected<PublicKey, std::string> read_public_key(std::string_view configured) {
  ensure_sodium();
  auto fault = [](std::string_view what) {
    return unexpected(fmt::format("the configured update public key is not valid: {}", what));
  };
  auto decoded = base64_decode(trim(configured));
  if (!decoded) return fault("it is not Base64");
  std::vector<std::uint8_t> key_line;
  // Accepts either the Base64 key line alone or the Base64 of a whole two-line public-key file; a
  // 42-byte decode starting "Ed" is taken as the bare line.
  if (decoded->size() == kKeyLineBytes && (*decoded)[0] == 'E' && (*decoded)[1] == 'd') {
    key_line = std::move(*decoded);  // the key line alone
  } else {
    std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    auto lines = lines_of(file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
      return fault("it is not a minisign public-key file");
    auto line = base64_decode(lines[1]);
    if (!line || line->size() != kKeyLineBytes) return fault("its key line is not a minisign key");
    key_line = std::move(*line);
  }
  // Only the file branch can still reach this with another algorithm tag.
  if (key_line[0] != 'E' || key_line[1] != 'd') return fault("it is not an Ed25519 key");
  PublicKey key;
  copy_into(key.key_id, key_line.data() + 2);
  copy_into(key.key, key_line.data() + 10);
  return key;
}

Expected<Signature, std::string> read_signature(std::string_view text) {
  ensure_sodium();
  std::string_view trimmed = trim(text);
  // Accepts the signature file as text, or the whole file wrapped in one more layer of Base64.
  if (trimmed.starts_with(kUntrusted)) return read_signature_file(trimmed);
  auto decoded = base64_decode(trimmed);
  if (!decoded)
    return unexpected(std::string("the update signature is neither a minisign signature nor Base64"));
  std::string file(decoded->begin(), decoded->end());
  if (!trim(file).starts_with(kUntrusted))
    return unexpected(
        std::string("the update signature is malformed: the first line is not an untrusted comment"));
  return read_signature_file(trim(file));
}

Expected<void, std::string> check_signer(const PublicKey& key, const Signature& signature) {
  // Comparing key ids before any cryptography gives a clear message for a signature made with
  // another key.
  if (signature.key_id != key.key_id) {
    return unexpected(fmt::format("the update was signed with another key (key id {}, expected {})",
                                  key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  return {};
}

Expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  ensure_sodium();
  if (auto signer = check_signer(key, signature); !signer) return signer;
  // The global signature covers the 64 file-signature bytes followed by the trusted comment's
  // bytes.
  std::vector<std::uint8_t> global(signature.file_signature.begin(), signature.file_signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_valid(signature.global_signature, global.data(), global.size(), key))
    return unexpected(
        std::string("the trusted comment of the update signature does not match its signature"));
  return {};
}

Expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                   std::span<const std::uint8_t> file) {
  ensure_sodium();
  if (auto signer = check_signer(key, signature); !signer) return signer;

  static constexpr std::uint8_t kNothing = 0;
  // An empty span may have a null data pointer, so a valid address is passed along with a length
  // of zero.
  const std::uint8_t* bytes = file.empty() ? &kNothing : file.data();
  bool file_ok = false;
  if (signature.algorithm == Signature::Algorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // Unkeyed BLAKE2b with a 64-byte output is the digest that the "ED" form signs.
    crypto_generichash(hash.data(), hash.size(), bytes, file.size(), nullptr, 0);
    file_ok = ed25519_valid(signature.file_signature, hash.data(), hash.size(), key);
  } else {
    file_ok = ed25519_valid(signature.file_signature, bytes, file.size(), key);
  }
  if (!file_ok) return unexpected(std::string("the update signature does not match the downloaded file"));
  // The file is checked before the trusted comment; both must pass, and the first failure is the
  // one reported.
  return verify_trusted_comment(key, signature);
}

}  // namespace tovi::updater
