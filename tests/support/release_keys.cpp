/*
 * Helpers the update tests share: a fixed trusted comment, Base64 through libsodium, whole-file
 * reads and writes that throw on failure, and random bytes.
 */
#include "support/release_keys.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovi::test {

std::string release_comment(std::string_view version, std::string_view file_name) {
  // The timestamp is fixed, so the comment for a given version and file name is the same on every
  // run.
  return "timestamp:1714550400\tfile:" + std::string(file_name) + "\tversion:" + std::string(version);
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the terminating NUL: 3 bytes give 4 characters plus 1, so the
  // string shrinks from 5 to 4.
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
  // sodium_init returns 1 when libsodium is already initialised, so only a negative result counts
  // as failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string out(size, '\0');
  randombytes_buf(out.data(), size);
  return out;
}

}  // namespace tovi::test
