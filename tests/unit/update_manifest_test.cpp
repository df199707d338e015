// The release manifest: the forms a release server may publish and the faults that fail a check.
#include <gtest/gtest.h>

#include <string>

#include "desktop/updater/manifest.hpp"

namespace {

using namespace tovi::updater;

// Checks that read_manifest accepts each JSON shape a release server may publish, and that
// artifact_for then picks the Linux download from it. Each case runs two steps in order: read the
// manifest, then choose the entry for this platform key. Either step can fail, and each failure
// has its own exact error text.
constexpr const char* kLinux = "linux-x86_64";

// One accepted manifest text, with the version string and the download address expected after
// reading it and choosing the Linux entry.
struct Form {
  const char* what;
  const char* json;
  const char* version;  // as the service reports it
  const char* url;      // the address chosen for this platform
};

TEST(ReleaseManifest, ReadsEveryPublishedForm) {
  const Form forms[] = {
      {"platform entry",
       R"({"version":"0.1.7","notes":"n","pub_date":"2024-01-02T03:04:05Z","platforms":{
          "windows-x86_64":{"url":"https://h/w.exe","signature":"sw"},
          "linux-x86_64":{"url":"https://h/l","signature":"sl"}}})",
       "0.1.7", "https://h/l"},
      {"top level only", R"({"version":"0.1.7","url":"https://h/t","signature":"st"})", "0.1.7",
       "https://h/t"},
      {"platforms win over the top level",
       R"({"version":"0.1.7","url":"https://h/t","signature":"st","platforms":{"linux-x86_64":{"url":"https://h/l","signature":"sl"}}})",
       "0.1.7", "https://h/l"},
      {"null platforms mean none",
       R"({"version":"0.1.7","platforms":null,"url":"https://h/t","signature":"st"})", "0.1.7",
       "https://h/t"},
      {"a leading v", R"({"version":"v0.2.0-rc.1+b7","url":"HTTPS://h/t","signature":"st"})", "0.2.0-rc.1+b7",
       "HTTPS://h/t"},
      {"keys of other kinds are ignored",
       R"({"version":"0.1.7","extra":[1],"url":"https://h:8443/t?x#y","signature":"st"})", "0.1.7",
       "https://h:8443/t?x#y"},
  };
  // Every form must both read and yield a Linux artifact. The streamed label is the only thing
  // that names the failing form.
  for (const auto& f : forms) {
    auto m = read_manifest(f.json);
    ASSERT_TRUE(m) << f.what << ": " << m.error();
    EXPECT_EQ(m->version.to_string(), f.version) << f.what;
    auto a = artifact_for(*m, kLinux);
    ASSERT_TRUE(a) << f.what << ": " << a.error();
    EXPECT_EQ(a->url, f.url) << f.what;
  }
  // The first form is read again to check fields the loop skips: notes, pub_date (exposed as
  // date), the chosen signature, and that the Windows entry is found by its own key.
  auto m = read_manifest(forms[0].json);
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->date, "2024-01-02T03:04:05Z");
  EXPECT_EQ(artifact_for(*m, kLinux)->signature, "sl");
  EXPECT_EQ(artifact_for(*m, "windows-x86_64")->url, "https://h/w.exe");
  // A manifest with only a version still reads, because null notes and an absent pub_date both
  // become empty optionals. Only choosing an entry would fail for it.
  auto bare = read_manifest(R"({"version":"0.1.7","notes":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
}

struct Fault {
  const char* json;
  const char* error;  // from reading the manifest, or (when it reads) from choosing the platform entry
};

TEST(ReleaseManifest, FaultsSayWhatIsWrong) {
  // JSON error positions count from one and point just past the bytes read. The first text is 11
  // bytes and fails at byte 12; the empty text fails at byte 1. An empty signature counts as
  // missing.
  const Fault faults[] = {
      {R"({"version":)", "the release manifest is not valid JSON (at byte 12)"},
      {"", "the release manifest is not valid JSON (at byte 1)"},
      {R"(["0.1.7"])", "the release manifest is not a JSON object"},
      {R"({"notes":"x"})", "the release manifest has no \"version\""},
      {R"({"version":7})", "\"version\" in the release manifest is not a text"},
      {R"({"version":"0.1"})", "the release manifest's version \"0.1\" is not a semantic version"},
      {R"({"version":"0.1.7","notes":3})", "\"notes\" in the release manifest is not a text"},
      {R"({"version":"0.1.7","pub_date":{}})", "\"pub_date\" in the release manifest is not a text"},
      {R"({"version":"0.1.7","platforms":[]})", "\"platforms\" in the release manifest is not an object"},
      {R"({"version":"0.1.7","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
       "the release manifest has no entry for platform linux-x86_64"},
      {R"({"version":"0.1.7"})",
       "the release manifest has no entry for platform linux-x86_64 (no \"platforms\" object and no "
       "top-level "
       "\"url\")"},
      {R"({"version":"0.1.7","platforms":{"linux-x86_64":"https://h/l"}})",
       "the release manifest's entry for platform linux-x86_64 is not an object"},
      {R"({"version":"0.1.7","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the release manifest's entry for platform linux-x86_64 has no \"url\""},
      {R"({"version":"0.1.7","platforms":{"linux-x86_64":{"url":"https://h/l","signature":""}}})",
       "the release manifest's entry for platform linux-x86_64 has no \"signature\""},
      {R"({"version":"0.1.7","platforms":{"linux-x86_64":{"url":"https://h/l","signature":5}}})",
       "\"signature\" in the release manifest's entry for platform linux-x86_64 is not a text"},
      {R"({"version":"0.1.7","url":"http://h/t","signature":"s"})",
       "the update download address is not HTTPS: http://h/t"},
      {R"({"version":"0.1.7","url":"https:///t","signature":"s"})",
       "the update download address is not HTTPS: https:///t"},
      {R"({"version":"0.1.7","url":"https://h/a b","signature":"s"})",
       "the update download address is not HTTPS: https://h/a b"},
      {R"({"version":"0.1.7","url":"ftp://h/t","signature":"s"})",
       "the update download address is not HTTPS: ftp://h/t"},
      // The platform's own entry decides, even when the top level would have an HTTPS address.
      {R"({"version":"0.1.7","url":"https://h/t","signature":"s","platforms":{"linux-x86_64":{"url":"http://h/l","signature":"s"}}})",
       "the update download address is not HTTPS: http://h/l"},
      {R"({"version":"0.1.7","url":"https://h/t","signature":"s","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
       "the release manifest has no entry for platform linux-x86_64"},
  };
  for (const auto& f : faults) {
    auto m = read_manifest(f.json);
    // The error comes from reading when that fails, otherwise from choosing the Linux entry. A
    // text that passes both steps gives (no fault), so a wrongly accepted case shows up as a
    // readable mismatch.
    std::string error = !m ? m.error() : [&] {
      auto a = artifact_for(*m, kLinux);
      return a ? std::string("(no fault)") : a.error();
    }();
    EXPECT_EQ(error, f.error) << f.json;
  }
}

}  // namespace
