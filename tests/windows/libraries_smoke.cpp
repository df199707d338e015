// The third-party libraries of the Windows build, as cross-built by scripts/windows-deps, doing on
// Windows what the client asks of them: libcurl over OpenSSL fetching from the fake backend and
// trusting only its CA, libsodium checking an Ed25519 signature, Brotli decoding a stream.
// Run through tests/windows/with-fake-backend, which tells where the backend is.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An unset variable comes back as an empty string, so callers test for emptiness; the HTTPS test
// reads an empty URL or CA as not being run under the fake backend.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Result of one transfer: code is curl's own result, status the HTTP response code (0 when no
// response arrived), and error the text curl left in its error buffer.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string error;
};

// Each call uses a fresh easy handle and gathers the whole body in memory. An empty ca_file leaves
// CURLOPT_CAINFO unset, so curl keeps its default trust; the refusal check depends on that. If
// init fails, only code is set.
Fetched fetch(const std::string& url, const std::string& ca_file) {
  Fetched out;
  CURL* h = curl_easy_init();
  if (!h) {
    out.code = CURLE_FAILED_INIT;
    return out;
  }
  // curl writes into this buffer during the transfer, so it must outlive curl_easy_perform. It is
  // copied into out.error before cleanup, and zeroing it makes "no message" an empty string.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  // Stops libcurl from using signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  // An empty string offers every encoding curl was built with, so a compressed response is decoded
  // before the write callback sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // An empty cookie file name switches on the cookie engine without reading any file.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.body);
  // The unary plus turns the captureless lambda into a plain function pointer, which is what
  // setopt's variadic argument needs. curl always passes a size of 1, so n alone counts the bytes.
  // Returning n says every byte was taken; any other value aborts the transfer.
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* body) -> size_t {
        static_cast<std::string*>(body)->append(data, n);
        return n;
      });
  out.code = curl_easy_perform(h);
  // Read even after a failure; it stays 0 when no response came, as with a refused certificate.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  out.error = error;
  curl_easy_cleanup(h);
  return out;
}

class Curl : public ::testing::Test {
 protected:
  // The global init runs once, before any handle of the suite is made, and the cleanup runs after
  // the suite's last test.
  static void SetUpTestSuite() { ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK); }
  static void TearDownTestSuite() { curl_global_cleanup(); }
};

TEST_F(Curl, IsBuiltWithOpenSslAndTheDecodersTheClientAsksFor) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  // "OpenSSL/3.0" is exactly 11 characters, so any 3.0 patch release passes, while 3.1 or another
  // TLS backend fails.
  EXPECT_EQ(std::string_view(info->ssl_version).substr(0, 11), "OpenSSL/3.0") << info->ssl_version;
  for (auto [feature, name] : {std::pair{CURL_VERSION_SSL, "SSL"},
                               {CURL_VERSION_LIBZ, "libz"},
                               {CURL_VERSION_BROTLI, "brotli"},
                               {CURL_VERSION_ASYNCHDNS, "AsynchDNS"},
                               {CURL_VERSION_THREADSAFE, "threadsafe"},
                               {CURL_VERSION_HSTS, "HSTS"},
                               {CURL_VERSION_IPV6, "IPv6"}}) {
    // Checking each flag on its own names the missing feature in the failure message.
    EXPECT_TRUE(info->features & feature) << "missing feature " << name;
  }
  std::vector<std::string_view> protocols;
  // protocols is an array ending in a null pointer. Comparing in order demands exactly http and
  // https, so any extra protocol fails.
  for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
  EXPECT_EQ(protocols, (std::vector<std::string_view>{"http", "https"}));
}

TEST_F(Curl, FetchesOverHttpsTrustingTheGivenCaAndNothingElse) {
  const std::string base = env("TOVI_FAKE_BACKEND_URL"), ca = env("TOVI_FAKE_BACKEND_CA");
  ASSERT_FALSE(base.empty() || ca.empty()) << "run under tests/windows/with-fake-backend";

  // The "accessTokens" key in the body shows that the backend's real state came through, not
  // merely some 200 response.
  Fetched ok = fetch(base + "/__fake/state", ca);
  ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code) << ": " << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("\"accessTokens\""), std::string::npos) << ok.body;

  // Without the test CA the same server is a stranger.
  Fetched refused = fetch(base + "/__fake/state", "");
  // The expected code is the certificate check itself, so a connection error or a timeout does not
  // pass.
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);
}

// OpenSSL may read a configuration file and load modules from the folders built into it; on a
// user's machine only administrators may write there, or anyone could have the client run code of
// theirs.
TEST(OpenSsl, BuiltInFoldersAreOnesOnlyAdministratorsWrite) {
  // With these selectors, OpenSSL_version returns the label and the quoted path, so the whole text
  // is compared.
  EXPECT_STREQ(OpenSSL_version(OPENSSL_DIR), "OPENSSLDIR: \"C:/Windows/System32/OpenSSL/ssl\"");
  EXPECT_STREQ(OpenSSL_version(OPENSSL_ENGINES_DIR),
               "ENGINESDIR: \"C:/Windows/System32/OpenSSL/lib/engines-3\"");
  EXPECT_STREQ(OpenSSL_version(OPENSSL_MODULES_DIR),
               "MODULESDIR: \"C:/Windows/System32/OpenSSL/lib/ossl-modules\"");
}

// Half the hex length is an upper bound on the byte count. sodium_hex2bin reports the bytes it
// wrote in len, and the vector is cut to that. A non-zero return, which means bad input, fails the
// expectation. For example, "72" gives the single byte 0x72.
std::vector<unsigned char> from_hex(std::string_view hex) {
  std::vector<unsigned char> out(hex.size() / 2);
  size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr), 0);
  out.resize(len);
  return out;
}

// Ed25519, the published test vector with a one-byte message.
TEST(Sodium, VerifiesAnEd25519SignatureAndRefusesAnAlteredOne) {
  // sodium_init returns 1 when it has already run and -1 on failure, hence the check for at least
  // 0.
  ASSERT_GE(sodium_init(), 0);
  const auto key = from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  auto signature = from_hex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  auto message = from_hex("72");
  // These checks guard the raw pointers below, which verify reads at fixed lengths.
  ASSERT_EQ(key.size(), crypto_sign_PUBLICKEYBYTES);
  ASSERT_EQ(signature.size(), crypto_sign_BYTES);

  EXPECT_EQ(crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()), 0);
  // One flipped bit in the message must fail. The bit is flipped back so that the next check
  // alters only the signature.
  message[0] ^= 1;
  EXPECT_NE(crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()), 0);
  message[0] ^= 1;
  signature[10] ^= 0x40;
  EXPECT_NE(crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()), 0);
}

const std::string_view kPlain =
    "Brotli, decoded on Windows. Brotli, decoded on Windows. Brotli, decoded on Windows.";
// kPlain compressed at quality 11 by the Linux build's Brotli.
constexpr std::array<unsigned char, 34> kCompressed = {
    0x1b, 0x52, 0x00, 0xf8, 0xc5, 0x6d, 0x6c, 0x5d, 0xf9, 0x9d, 0xe5, 0xba, 0xd9, 0x08, 0x22, 0x21, 0xaa,
    0x67, 0x2a, 0xaa, 0x15, 0x88, 0x0a, 0x9e, 0x7f, 0x3a, 0xa0, 0x4a, 0xab, 0x04, 0xef, 0x1e, 0x02, 0x04};

// A one-shot decode into a fixed 1024-byte buffer. out_size goes in as the capacity and comes back
// as the bytes produced. On any result other than success, out is emptied, so output left by an
// earlier call is never compared. Output longer than 1024 bytes fails instead of growing the
// buffer.
BrotliDecoderResult decode(const unsigned char* data, size_t size, std::string& out) {
  std::vector<uint8_t> buffer(1024);
  size_t out_size = buffer.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(size, data, &out_size, buffer.data());
  out.assign(reinterpret_cast<const char*>(buffer.data()),
             result == BROTLI_DECODER_RESULT_SUCCESS ? out_size : 0);
  return result;
}

TEST(Brotli, DecodesAKnownStreamAndRefusesATruncatedOne) {
  std::string out;
  EXPECT_EQ(decode(kCompressed.data(), kCompressed.size(), out), BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(out, kPlain);
  // Dropping the last 3 of the 34 bytes leaves the stream unfinished, which a one-shot decode
  // cannot complete.
  EXPECT_NE(decode(kCompressed.data(), kCompressed.size() - 3, out), BROTLI_DECODER_RESULT_SUCCESS);
}

TEST(Brotli, EncoderOutputDecodesBack) {
  // The worst-case bound means the encoder cannot run out of room. packed_size goes in as the
  // capacity and comes back as the length actually written, and only that prefix is decoded.
  std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(kPlain.size()));
  size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    kPlain.size(), reinterpret_cast<const uint8_t*>(kPlain.data()),
                                    &packed_size, packed.data()));
  std::string out;
  EXPECT_EQ(decode(packed.data(), packed_size, out), BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(out, kPlain);
}

TEST(Zlib, RoundTripsThroughDeflate) {
  std::vector<Bytef> packed(compressBound(kPlain.size()));
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(kPlain.data()),
                      kPlain.size(), Z_BEST_COMPRESSION),
            Z_OK);
  // The output buffer is sized exactly to kPlain, so a longer result would make uncompress return
  // Z_BUF_ERROR rather than Z_OK.
  std::string out(kPlain.size(), '\0');
  uLongf out_size = out.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, packed.data(), packed_size), Z_OK);
  EXPECT_EQ(out, kPlain);
}

}  // namespace
