// The Windows update as a user meets it, under Wine: a version installed silently by its installer
// updates itself from the fake backend with the update service installed with it (tovi-update-probe,
// beside a stand-in client): it finds the next version, downloads it with progress, verifies it,
// starts the installer and ends with 0; the installer replaces the installed files and starts the
// next version, which records its start and its version. A release that was tampered with or signed
// by another key is refused, nothing is started and the installed version stays.
//
// The installers are the Windows build's test installers (cmake/windows-installer.cmake), named by
// TOVI_OLD_INSTALLER and TOVI_NEW_INSTALLER; they install into the prefix TOVI_WINE_PREFIX.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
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

constexpr auto kPatience = 120s;

struct Installer {
  fs::path file;
  std::string version;
};

// The installer the variable names, tovi-setup-VERSION-x86_64.exe; none when it names none.
std::optional<Installer> installer_named_by(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return std::nullopt;
  static const std::regex name(R"(tovi-setup-(.+)-x86_64\.exe)");
  const std::string file_name = fs::path(path).filename().string();
  std::smatch m;
  if (!std::regex_match(file_name, m, name)) return std::nullopt;
  return Installer{path, m[1]};
}

// %LOCALAPPDATA%\Programs\tovi of the prefix's user, who is this machine's user.
fs::path install_folder_in_drive_c() {
  const passwd* user = ::getpwuid(::getuid());
  return fs::path("users") / (user != nullptr ? user->pw_name : "root") / "AppData/Local/Programs/tovi";
}

// As this machine names it.
fs::path install_folder() { return TestProgram::wine_prefix() / "drive_c" / install_folder_in_drive_c(); }

// As Wine names it.
std::string installed(const std::string& name) {
  std::string out = "C:\\" + (install_folder_in_drive_c() / name).string();
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a Windows program to its end; its exit code, none when it did not end in time.
std::optional<int> run_to_end(const std::string& program, const std::vector<std::string>& args) {
  ChildProcess child(TestProgram::wine_argv(program, args));
  return child.wait(kPatience);
}

// The starts the stand-in client recorded, "started version=VERSION data=DATA" (its pid left out).
std::vector<std::string> starts_in(const fs::path& record) {
  std::vector<std::string> starts;
  if (!fs::exists(record)) return starts;
  const std::string text = tovi::test::read_bytes(record);
  static const std::regex start(R"((started version=\S+ data=\S+) pid=\d+\n)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it)
    starts.push_back((*it)[1]);
  return starts;
}

class InstalledUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    old_ = installer_named_by("TOVI_OLD_INSTALLER");
    new_ = installer_named_by("TOVI_NEW_INSTALLER");
    if (!TestProgram::under_wine() || !old_ || !new_) return;
    release_ = new tovi::test::SignedRelease(tovi::test::read_bytes(new_->file), new_->version);
  }
  static void TearDownTestSuite() {
    delete release_;
    release_ = nullptr;
  }

  void SetUp() override {
    if (release_ == nullptr) {
      GTEST_SKIP() << "only under Wine, with the Windows build's test installers named by TOVI_OLD_INSTALLER "
                      "and TOVI_NEW_INSTALLER";
    }
    FakeBackend::shared().reset();
    ASSERT_NO_FATAL_FAILURE(uninstall());
    ASSERT_EQ(run_to_end(TestProgram::path(old_->file), {"/S"}), 0);
    expect_installed(old_->version);
  }

  void TearDown() override {
    if (release_ != nullptr) uninstall();
  }

  // The uninstaller goes on in a copy of itself once the one started has ended: done when the
  // folder has gone.
  void uninstall() {
    if (fs::exists(install_folder() / "uninstall.exe")) {
      EXPECT_EQ(run_to_end(installed("uninstall.exe"), {"/S"}), 0);
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (fs::exists(install_folder()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(fs::exists(install_folder())) << ::testing::PrintToString(names_in(install_folder()));
  }

  // The installed files are the ones `version`'s installer packed, and nothing else.
  void expect_installed(const std::string& version) {
    SCOPED_TRACE("installed " + version);
    EXPECT_EQ(names_in(install_folder()),
              (std::vector<std::string>{"stand-in-data.txt", "tovi-update-probe.exe", "tovi.exe",
                                        "uninstall.exe"}));
    EXPECT_EQ(tovi::test::read_bytes(install_folder() / "stand-in-data.txt"), version + "\n");
    EXPECT_TRUE(tovi::test::read_bytes(install_folder() / "tovi.exe") ==
                tovi::test::read_bytes(TestProgram::wine_bin() / "stand-in" / version / "tovi.exe"))
        << "tovi.exe is not " << version << "'s";
  }

  // Offers the next version, its installer served as `serving` says and signed with `signature`.
  void publish(const std::string& signature, json serving = json::object()) {
    const std::string path = "/releases/tovi/" + new_->file.filename().string();
    serving["path"] = path;
    serving["file"] = release_->file.string();
    FakeBackend::shared().control("POST", "/updates/file", serving);
    const json entry{{"url", FakeBackend::shared().base_url() + path}, {"signature", signature}};
    FakeBackend::shared().control(
        "POST", "/updates/manifest",
        {{"json", {{"version", new_->version}, {"platforms", {{"windows-x86_64", entry}}}}}});
  }

  struct ProbeRun {
    std::vector<json> steps;
    std::optional<int> exit_code;
  };

  // The installed update service, run as the installed version with the install step.
  ProbeRun update() {
    tovi::test::ScopedEnv to_record("TOVI_STAND_IN_CLIENT_RECORD", TestProgram::path(record));
    ChildProcess probe(
        TestProgram::wine_argv(installed("tovi-update-probe.exe"),
                               {"--endpoint", FakeBackend::shared().base_url() + "/releases/tovi/latest.json",
                                "--pubkey", release_->signer.pubkey, "--version", old_->version, "--ca-file",
                                TestProgram::path(FakeBackend::shared().ca_file()), "--install"}));
    ProbeRun out;
    while (auto line = probe.read_line(60s)) out.steps.push_back(json::parse(*line));
    out.exit_code = probe.wait(30s);
    return out;
  }

  std::vector<std::string> wait_for_starts(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      auto starts = starts_in(record);
      if (starts.size() >= count || std::chrono::steady_clock::now() > deadline) return starts;
      std::this_thread::sleep_for(20ms);
    }
  }

  static inline std::optional<Installer> old_, new_;
  static inline tovi::test::SignedRelease* release_ = nullptr;
  tovi::test::TempDir dir;
  fs::path record = dir / "starts.txt";
};

TEST_F(InstalledUpdate, TheNextVersionIsDownloadedVerifiedInstalledAndStarted) {
  publish(release_->prehashed);
  const auto run = update();

  ASSERT_EQ(run.steps.size(), 2u) << json(run.steps).dump();
  EXPECT_EQ(run.steps[0], json({{"step", "check"}, {"ok", true}, {"text", "offer " + new_->version}}));
  EXPECT_EQ(run.steps[1].value("text", ""), "verified") << run.steps[1].dump();
  EXPECT_EQ(run.steps[1]["events"], json::parse(R"(["Started","Progress","Finished"])"));
  EXPECT_EQ(run.steps[1]["received"], release_->bytes.size());
  EXPECT_EQ(run.steps[1]["file"], new_->file.filename().string());
  // Ended by its install step, once the installer was started.
  EXPECT_EQ(run.exit_code, 0);

  const auto starts = wait_for_starts(1);
  ASSERT_EQ(starts.size(), 1u) << "the installer did not start the new version";
  EXPECT_EQ(starts[0], "started version=" + new_->version + " data=" + new_->version);
  expect_installed(new_->version);
}

TEST_F(InstalledUpdate, AReleaseThatCannotBeTrustedIsRefusedAndTheInstalledVersionStays) {
  const struct {
    const char* what;
    std::string signature;
    json serving;
    std::string step;
    std::string error;
  } cases[] = {
      {"one byte changed",
       release_->prehashed,
       {{"tamperAt", release_->bytes.size() / 2}},
       "download",
       "the update signature does not match the downloaded file"},
      {"signed by another key", release_->by_other, json::object(), "check",
       "the update was signed with another key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBackend::shared().reset();
    publish(c.signature, c.serving);
    const auto run = update();

    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.back().value("step", ""), c.step) << json(run.steps).dump();
    EXPECT_EQ(run.steps.back().value("ok", true), false);
    EXPECT_TRUE(run.steps.back().value("text", "").starts_with(c.error)) << run.steps.back().dump();
    // Not 0: the install step, which ends the program with 0 once it has started the installer, was
    // never reached.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(starts_in(record), std::vector<std::string>{});
    expect_installed(old_->version);
  }
}

}  // namespace
