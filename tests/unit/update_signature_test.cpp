// Release signatures: minisign's own files (made here, with minisign) checked with libsodium against
// the configured key, every way a signature can be wrong, and the version its trusted comment
// vouches for.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>

#include "desktop/updater/minisign.hpp"
#include "desktop/updater/signed_version.hpp"
#include "support/release_keys.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tovi::updater;
using tovi::test::base64_encode;

// Checks minisign signatures of one generated release against the signer's configured key, through
// read_public_key, read_signature and verify. Every damaged or mismatched signature must produce
// the error of the check that failed first. vouch_for_release adds one more condition: the trusted
// comment must name exactly the offered version. The signed release, its two keys and their
// signatures are made once per suite and shared by every ReleaseSignature test. The helpers
// rewrite single lines of a signature file, or the decoded bytes of its Base64 lines, so that each
// case breaks exactly one part.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces line `n` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t n, const std::string& line) {
  // Splits the file on newlines. A final newline adds no empty element, and the result is always
  // joined back with a newline after every line. lines.at throws if the file has fewer than n+1
  // lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    auto nl = file.find('\n', start);
    lines.push_back(file.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Skips n newlines and returns the line that follows, without its newline. For example, n = 2
// gives the trusted comment line of a signature file.
std::string line_of(const std::string& file, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// The bytes of Base64 line `n` (1: the signature line, 3: the global signature) changed by `edit`,
// encoded again.
std::string edit_base64_line(const std::string& file, std::size_t n,
                             const std::function<void(std::string&)>& edit) {
  std::string line = line_of(file, n);
  // Decoded Base64 is always shorter than its text, so a buffer the size of the line is enough. It
  // is then cut to the decoded length that libsodium reports.
  std::string raw(line.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(),
                              line.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  raw.resize(len);
  edit(raw);
  return with_line(file, n, base64_encode(raw));
}

std::string edit_signature_line(const std::string& file, const std::function<void(std::string&)>& edit) {
  return edit_base64_line(file, 1, edit);
}

class ReleaseSignature : public ::testing::Test {
 protected:
  // One release and its keys are made for the whole suite rather than per test. release_ stays
  // valid until every test in the suite has run.
  static void SetUpTestSuite() { release_ = new tovi::test::SignedRelease(100'000); }
  static void TearDownTestSuite() { delete release_; }

  // The result of the whole check of `signature` over `file` with the signer's configured key.
  static std::string outcome(const std::string& signature, const std::string& file) {
    // The three steps short-circuit: a bad key hides any signature fault, and a malformed
    // signature is reported before verification is tried.
    auto key = read_public_key(release_->signer.pubkey);
    if (!key) return key.error();
    auto sig = read_signature(signature);
    if (!sig) return sig.error();
    auto ok = verify(*key, *sig, bytes_of(file));
    return ok ? "valid" : ok.error();
  }

  static inline tovi::test::SignedRelease* release_ = nullptr;
};

TEST_F(ReleaseSignature, EveryCaseTellsWhichCheckFailed) {
  const std::string& pre = release_->prehashed;
  std::string tampered = release_->bytes;
  // Flips one bit of one byte, so the file keeps its length but no longer matches either signature
  // form.
  tampered[54'321] ^= 0x01;
  std::string other_key_same_id = edit_signature_line(release_->by_other, [&](std::string& raw) {
    auto key = read_public_key(release_->signer.pubkey);
    // Copies the signer's 8-byte key id over bytes 2 to 9 of the other key's signature, just after
    // the two algorithm bytes. The key-id check then passes, and only the signature itself can
    // fail.
    std::copy(key->key_id.begin(), key->key_id.end(), raw.begin() + 2);
  });
  std::string crlf;
  // Rewrites every line ending as CRLF, to show the reader accepts Windows line endings as well as
  // blank lines around the text.
  for (char c : pre) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  struct Case {
    const char* what;
    std::string signature;
    std::string file;
    std::string expected;
  } cases[] = {
      {"prehashed", pre, release_->bytes, "valid"},
      {"prehashed, Base64 of the file", base64_encode(pre), release_->bytes, "valid"},
      {"legacy", release_->legacy, release_->bytes, "valid"},
      {"legacy, Base64 of the file", base64_encode(release_->legacy), release_->bytes, "valid"},
      {"CRLF lines and blanks around", "\n" + crlf + "\n\n", release_->bytes, "valid"},
      {"tampered file", pre, tampered, "the update signature does not match the downloaded file"},
      {"tampered file, legacy", release_->legacy, tampered,
       "the update signature does not match the downloaded file"},
      {"truncated file", pre, release_->bytes.substr(0, 99'999),
       "the update signature does not match the downloaded file"},
      {"tampered trusted comment", with_line(pre, 2, line_of(pre, 2) + "x"), release_->bytes,
       "the trusted comment of the update signature does not match its signature"},
      {"signed by another key", release_->by_other, release_->bytes, ""},
      {"another key with the signer's key id", other_key_same_id, release_->bytes,
       "the update signature does not match the downloaded file"},
      {"wrong algorithm", edit_signature_line(pre, [](std::string& raw) { raw[1] = 'X'; }), release_->bytes,
       "the update signature uses an unsupported algorithm"},
      {"legacy marked as prehashed",
       edit_signature_line(release_->legacy, [](std::string& raw) { raw[1] = 'D'; }), release_->bytes,
       "the update signature does not match the downloaded file"},
      {"truncated text", pre.substr(0, pre.rfind('\n', pre.size() - 2) + 1), release_->bytes,
       "the update signature is malformed: it needs four lines"},
      {"truncated signature line", with_line(pre, 1, line_of(pre, 1).substr(0, 41)), release_->bytes,
       "the update signature is malformed: the signature line is not valid Base64"},
      {"short signature line", with_line(pre, 1, base64_encode(std::string(60, 'E'))), release_->bytes,
       "the update signature is malformed: the signature line has the wrong length"},
      {"damaged global signature", with_line(pre, 3, "!!" + line_of(pre, 3).substr(2)), release_->bytes,
       "the update signature is malformed: the global signature is not valid Base64"},
      {"no trusted comment", with_line(pre, 2, "comment: x"), release_->bytes,
       "the update signature is malformed: the third line is not a trusted comment"},
      {"text after the signature", pre + "more\n", release_->bytes,
       "the update signature is malformed: there is text after the global signature"},
      {"not Base64 at all", "@@@ not a signature @@@", release_->bytes,
       "the update signature is neither a minisign signature nor Base64"},
      {"Base64 of something else", base64_encode("hello, world"), release_->bytes,
       "the update signature is malformed: the first line is not an untrusted comment"},
      {"empty", "", release_->bytes, "the update signature is neither a minisign signature nor Base64"},
  };
  auto signer = read_public_key(release_->signer.pubkey);
  auto other = read_public_key(release_->other.pubkey);
  ASSERT_TRUE(signer && other);
  // The case signed by another key has an empty expected text until now: it is the tenth entry, so
  // index 9. Its message holds both key ids, which are only known once the keys have been
  // generated.
  cases[9].expected = "the update was signed with another key (key id " + key_id_text(other->key_id) +
                      ", expected " + key_id_text(signer->key_id) + ")";
  for (const auto& c : cases) EXPECT_EQ(outcome(c.signature, c.file), c.expected) << c.what;
}

TEST_F(ReleaseSignature, VouchesOnlyForTheVersionItsTrustedCommentNames) {
  using tovi::test::release_comment;
  const std::string& pre = release_->prehashed;
  // signed_with signs the same release bytes again, with a trusted comment that names a chosen
  // version.
  const std::string older = release_->signed_with(release_comment("0.1.5"));
  // The older release's comment rewritten to name the offered version: the global signature no
  // longer fits.
  const std::string relabelled = with_line(older, 2, "trusted comment: " + release_comment("0.1.7"));
  // Flipping one bit of the decoded global signature leaves the file signature intact, so only the
  // trusted-comment check can fail.
  const std::string global_flipped = edit_base64_line(pre, 3, [](std::string& raw) { raw[17] ^= 0x01; });
  const std::string not_ours = "the trusted comment of the update signature does not match its signature";

  const struct {
    const char* what;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"prehashed, for the offered version", pre, "valid"},
      {"Base64 of the file", base64_encode(pre), "valid"},
      {"legacy, for the offered version", release_->legacy, "valid"},
      {"for an older version", older,
       "the update signature is for version 0.1.5, not for the offered version 0.1.7"},
      {"for a version the offered one is the start of", release_->signed_with(release_comment("0.1.70")),
       "the update signature is for version 0.1.70, not for the offered version 0.1.7"},
      {"for the offered version with build metadata", release_->signed_with(release_comment("0.1.7+b2")),
       "the update signature is for version 0.1.7+b2, not for the offered version 0.1.7"},
      {"minisign's default comment, without a version", release_->signed_with(""),
       "the trusted comment of the update signature names no version, so it cannot vouch for the release"},
      {"an older release's comment relabelled", relabelled, not_ours},
      {"the global signature tampered", global_flipped, not_ours},
      {"signed by another key", release_->by_other, ""},
      {"unparseable", "@@@ not a signature @@@",
       "the update signature is neither a minisign signature nor Base64"},
      {"cut short", pre.substr(0, 100), "the update signature is malformed: it needs four lines"},
  };
  auto key = read_public_key(release_->signer.pubkey);
  auto other = read_public_key(release_->other.pubkey);
  ASSERT_TRUE(key && other);
  const auto offered = *tovi::Semver::parse("0.1.7");
  for (const auto& c : cases) {
    // An empty expected text stands for the other-key message, built here from the two generated
    // key ids.
    std::string expected = c.expected;
    if (expected.empty())
      expected = "the update was signed with another key (key id " + key_id_text(other->key_id) +
                 ", expected " + key_id_text(key->key_id) + ")";
    auto vouched = vouch_for_release(*key, c.signature, offered);
    EXPECT_EQ(vouched ? std::string("valid") : vouched.error(), expected) << c.what;
  }
  // The relabelled comment passes everything but the global signature: the file signature is the
  // older release's own.
  auto sig = read_signature(relabelled);
  ASSERT_TRUE(sig);
  // Plain verify over the current bytes fails only at the global signature. The file signature was
  // made over these same bytes, which is why relabelling alone cannot pass.
  EXPECT_EQ(verify(*key, *sig, bytes_of(release_->bytes)).error(), not_ours);
}

TEST(SignedVersion, OnlyAWholeVersionFieldCounts) {
  const std::string none =
      "the trusted comment of the update signature names no version, so it cannot vouch for the release";
  const std::string several = "the trusted comment of the update signature names more than one version";
  auto not_semver = [](const std::string& text) {
    return "the trusted comment of the update signature names the version \"" + text +
           "\", which is not a semantic version";
  };
  // A version counts only as a tab-separated field whose name is exactly version, in lower case.
  // Spaces do not separate fields, a field may not merely contain version:, and two version fields
  // are refused even when they are equal. The value is taken as written, so surrounding spaces or
  // a leading v fail the semantic-version parse.
  const std::pair<std::string, std::string> cases[] = {
      {"timestamp:1714550400\tfile:tovi-0.1.7-linux-x86_64\tversion:0.1.7", "0.1.7"},
      {"version:0.1.7", "0.1.7"},
      {"version:0.1.7\ttimestamp:1", "0.1.7"},
      {"version:0.1.70", "0.1.70"},
      {"version:1.0.0-rc.1+b7", "1.0.0-rc.1+b7"},
      {"timestamp:1714550400\tfile:tovi-0.1.7\thashed", none},
      {"", none},
      {"timestamp:1 file:f version:0.1.7", none},
      {"file:version:0.1.7", none},
      {"xversion:0.1.7", none},
      {"Version:0.1.7", none},
      {"version\t0.1.7", none},
      {"version:0.1.7\tversion:0.1.7", several},
      {"version:0.1.7\tversion:0.1.8", several},
      {"version: 0.1.7", not_semver(" 0.1.7")},
      {"version:0.1.7 ", not_semver("0.1.7 ")},
      {"version:v0.1.7", not_semver("v0.1.7")},
      {"version:0.1", not_semver("0.1")},
      {"version:", not_semver("")},
  };
  for (const auto& [comment, expected] : cases) {
    auto version = signed_version(comment);
    EXPECT_EQ(version ? version->to_string() : version.error(), expected) << comment;
  }
}

TEST_F(ReleaseSignature, KeyIdShowsAsMinisignPrintsIt) {
  auto key = read_public_key(release_->signer.pubkey);
  ASSERT_TRUE(key);
  std::string file = tovi::test::read_bytes(release_->signer.public_file);
  // The configured key's id, as key_id_text formats it, must appear in the public-key file that
  // minisign wrote.
  EXPECT_NE(file.find("minisign public key " + key_id_text(key->key_id)), std::string::npos) << file;
  // minisign prints the number without leading zeros (one key id in sixteen has one).
  EXPECT_EQ(key_id_text(KeyId{0x6B, 0x69, 0x38, 0xAF, 0x99, 0x8B, 0x5D, 0x0D}), "D5D8B99AF38696B");
  EXPECT_EQ(key_id_text(KeyId{0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
}

TEST_F(ReleaseSignature, ConfiguredKeyForms) {
  std::string file = tovi::test::read_bytes(release_->signer.public_file);
  std::string key_line = line_of(file, 1);
  // The configured key is the Base64 of the whole public-key file: an untrusted comment line
  // followed by the key line.
  EXPECT_EQ(release_->signer.pubkey.size(), 152u);
  EXPECT_TRUE(read_public_key(release_->signer.pubkey));
  EXPECT_TRUE(read_public_key("  " + release_->signer.pubkey + "\n"));
  // The bare key line is accepted too, and gives the same key bytes as the full configured form.
  EXPECT_TRUE(read_public_key(key_line));  // the key line alone, as minisign -P takes it
  EXPECT_EQ(read_public_key(key_line)->key, read_public_key(release_->signer.pubkey)->key);

  // Each failure points at the first layer that breaks: the outer Base64, the two-line file shape,
  // the decoded key line, and then its algorithm bytes. A third line also breaks the file shape.
  const std::pair<std::string, std::string> bad[] = {
      {"", "it is not Base64"},
      {"not base64!", "it is not Base64"},
      {base64_encode("untrusted comment: x\n"), "it is not a minisign public-key file"},
      {base64_encode("untrusted comment: x\n" + base64_encode("short") + "\n"),
       "its key line is not a minisign key"},
      {base64_encode("untrusted comment: x\n" + base64_encode("Xd" + std::string(40, 'k')) + "\n"),
       "it is not an Ed25519 key"},
      {base64_encode(file + "extra line\n"), "it is not a minisign public-key file"},
  };
  for (const auto& [text, why] : bad) {
    auto key = read_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), "the configured update public key is not valid: " + why) << text;
  }
}

}  // namespace
