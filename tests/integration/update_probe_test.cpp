// The update service as a program of its own (tovi-update-probe), with its system's TLS trust and
// install step, against the fake backend: a release that was tampered with, cut short, signed by
// another key or sent elsewhere is refused; a good one is verified and, on Windows, its installer is
// started and the program ends with 0. Run against this build's program and, under Wine, against
// the Windows one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/fake_backend.hpp"
#include "support/release_keys.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using tovi::test::ChildProcess;
using tovi::test::FakeBackend;
using tovi::test::TestProgram;

constexpr const char* kReleasePath = "/releases/tovi/tovi-setup-0.1.7.exe";

struct ProbeRun {
  std::vector<json> steps;
  std::optional<int> exit_code;

  // The last step's line, which says how the run ended.
  const json& last() const {
    static const json none = json::object();
    return steps.empty() ? none : steps.back();
  }
};

class UpdateProbe : public ::testing::Test {
 protected:
  // The Windows program installs what it downloads, so there the release is an installer.
  static void SetUpTestSuite() {
    std::string content = TestProgram::under_wine()
                              ? tovi::test::read_bytes(TestProgram::wine_bin() / "stand_in_installer.exe")
                              : tovi::test::random_bytes(300'001);
    release_ = new tovi::test::SignedRelease(std::move(content));
  }
  static void TearDownTestSuite() { delete release_; }

  void SetUp() override { backend().reset(); }

  static FakeBackend& backend() { return FakeBackend::shared(); }

  // Publishes 0.1.7 for both systems, served as `serving` says and signed with `signature`.
  void publish(const std::string& signature, json serving = json::object()) {
    serving["path"] = kReleasePath;
    serving["file"] = release_->file.string();
    backend().control("POST", "/updates/file", serving);
    const json entry{{"url", backend().base_url() + kReleasePath}, {"signature", signature}};
    backend().control(
        "POST", "/updates/manifest",
        {{"json",
          {{"version", "0.1.7"}, {"platforms", {{"linux-x86_64", entry}, {"windows-x86_64", entry}}}}}});
  }

  ProbeRun run(std::vector<std::string> extra = {}, bool with_ca = true) {
    std::vector<std::string> args{"--endpoint", backend().base_url() + "/releases/tovi/latest.json",
                                  "--pubkey",   release_->signer.pubkey,
                                  "--version",  "0.1.6"};
    if (with_ca) {
      args.push_back("--ca-file");
      args.push_back(TestProgram::path(backend().ca_file()));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess probe(TestProgram::update_probe().argv(args));
    ProbeRun out;
    while (auto line = probe.read_line(60s)) out.steps.push_back(json::parse(*line));
    out.exit_code = probe.wait(30s);
    return out;
  }

  static inline tovi::test::SignedRelease* release_ = nullptr;
};

TEST_F(UpdateProbe, AGoodReleaseIsVerified) {
  publish(release_->prehashed);
  const auto run = this->run();
  ASSERT_EQ(run.steps.size(), 2u) << json(run.steps).dump();
  EXPECT_EQ(run.steps[0], json::parse(R"({"step":"check","ok":true,"text":"offer 0.1.7"})"));
  EXPECT_EQ(run.steps[1].value("text", ""), "verified") << run.steps[1].dump();
  EXPECT_EQ(run.steps[1]["events"], json::parse(R"(["Started","Progress","Finished"])"));
  EXPECT_EQ(run.steps[1]["received"], release_->bytes.size());
  EXPECT_EQ(run.steps[1]["file"], "tovi-setup-0.1.7.exe");
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(UpdateProbe, WhatCannotBeTrustedIsRefused) {
  const std::string size_limit = std::to_string(release_->bytes.size() / 2);
  const struct {
    const char* what;
    std::string signature;
    json serving;
    std::vector<std::string> extra;
    std::string step;
    std::string error;  // the start of the failure text
  } cases[] = {
      {"a tampered file",
       release_->prehashed,
       {{"tamperAt", 1234}},
       {},
       "download",
       "the update signature does not match the downloaded file"},
      {"a tampered file, legacy signature",
       release_->legacy,
       {{"tamperAt", 0}},
       {},
       "download",
       "the update signature does not match the downloaded file"},
      {"a truncated download",
       release_->prehashed,
       {{"truncateAt", 70'000}},
       {},
       "download",
       "the update download broke off"},
      // Releases that could never be installed are not offered at all.
      {"signed with another key",
       release_->by_other,
       json::object(),
       {},
       "check",
       "the update was signed with another key"},
      {"an older signed release offered as 0.1.7",
       release_->signed_with(tovi::test::release_comment("0.1.5")),
       json::object(),
       {},
       "check",
       "the update signature is for version 0.1.5, not for the offered version 0.1.7"},
      {"a redirect to plain HTTP",
       release_->prehashed,
       {{"redirectTo", "http://127.0.0.1:1/tovi"}},
       {},
       "download",
       "the update download was redirected to an address that is not HTTPS"},
      {"a file above the limit",
       release_->prehashed,
       json::object(),
       {"--max-bytes", size_limit},
       "download",
       "the update is larger than the limit of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend().reset();
    publish(c.signature, c.serving);
    const auto run = this->run(c.extra);
    EXPECT_EQ(run.last().value("step", ""), c.step) << json(run.steps).dump();
    EXPECT_EQ(run.last().value("ok", true), false);
    EXPECT_TRUE(run.last().value("text", "").starts_with(c.error)) << run.last().dump();
    EXPECT_EQ(run.exit_code, 1);
  }
}

TEST_F(UpdateProbe, TheServerIsTrustedOnlyThroughTheSystemsOrTheGivenCa) {
  publish(release_->prehashed);
  const auto run = this->run({}, false);
  ASSERT_EQ(run.steps.size(), 1u) << json(run.steps).dump();
  EXPECT_EQ(run.last().value("step", ""), "check");
  EXPECT_TRUE(run.last().value("text", "").starts_with("the request for the release manifest failed: "))
      << run.last().dump();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(backend().control("GET", "/updates").at("downloads").empty());
}

TEST_F(UpdateProbe, TheVerifiedInstallerIsStartedAndTheProgramEnds) {
  if (!TestProgram::under_wine()) {
    GTEST_SKIP() << "the Linux install step replaces the running program in place; UpdateFlow checks it "
                    "in-process with a program of its own";
  }
  publish(release_->prehashed);
  tovi::test::TempDir dir;
  const fs::path record = dir / "record.txt";
  const auto run = [&] {
    tovi::test::ScopedEnv to_record("TOVI_STAND_IN_RECORD", TestProgram::path(record));
    return this->run({"--install"});
  }();
  ASSERT_EQ(run.steps.size(), 2u) << json(run.steps).dump();
  EXPECT_EQ(run.last().value("text", ""), "verified");
  EXPECT_EQ(run.exit_code, 0);
  // The stand-in installer writes down how it was started: the verified file, for a silent update
  // that starts the client again.
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(record)) << "the installer was not started";
  const std::string args = tovi::test::read_bytes(record);
  EXPECT_TRUE(args.ends_with("\\tovi-setup-0.1.7.exe\n/S\n/R\n")) << args;
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 3) << args;
}

}  // namespace
