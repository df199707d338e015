// The update service against the fake backend over real TLS: the check's answers, the download with
// its progress, the signature, and the install, which changes the program file only when every step
// has passed; every failure leaves a warn line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <grp.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/updater/service.hpp"
#include "platform/linux/replace_program.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "support/release_keys.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tovi::logging::Level;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;
using tovi::test::release_comment;
using namespace tovi::updater;

// Written into every fresh program folder; comparing the program's bytes with this text later
// proves that no failed step touched it.
constexpr const char* kOldProgram = "#!/bin/sh\necho the installed program\n";
// The one text the check gives for a 404, a 500 (even with a manifest body) and a 301 with no
// location, so those answers can't be told apart by the error alone.
constexpr const char* kNoRelease = "Could not fetch a valid release JSON from the remote";
// The target the warn lines are expected under; every logged failure in these tests is matched
// against it.
constexpr const char* kLogTarget = "tovi_lib::updater";

// The Linux install step with the program to replace named (the client replaces its own).
Installer into(const fs::path& program) {
  // The lambda holds its own copy of the path, so the Installer stays usable after into() returns
  // and can be handed to service.install at any later point.
  return [program](const fs::path& release) { return tovi::platform::replace_program(release, program); };
}

// One signed release and one staging folder serve the whole suite, while each SetUp gives a test
// (or a loop case that calls SetUp again) a new program folder, so an install in one case never
// meets the result of another.
class UpdateFlow : public ::testing::Test {
 protected:
  // Several of the transfer's pieces, and not a whole number of them.
  static void SetUpTestSuite() {
    // 700'001 bytes, an odd count, so the last piece of the transfer is a partial one.
    release_ = new tovi::test::SignedRelease(700'001);
    // Downloads are staged under TMPDIR: a folder of the test's own shows what is left behind.
    backend();  // started first, so that its own temporary files go elsewhere
    // The staging folder sits inside the release's own folder, so it goes away with release_ and
    // staged() can count exactly what the updater left there.
    fs::create_directory(staging());
    // TMPDIR is set only after the backend has started; from here on, every download staged by
    // UpdateService lands in staging().
    tmpdir_ = new tovi::test::ScopedEnv("TMPDIR", staging().string());
  }
  static void TearDownTestSuite() {
    // tmpdir_ is deleted before release_, while the folder it names still exists.
    delete tmpdir_;
    delete release_;
  }
  static fs::path staging() { return release_->dir.path() / "staging"; }
  // The downloads staged now.
  static std::size_t staged() {
    // Only entries named tovi-update-* count, so other files in the folder don't change the
    // number; the bool from starts_with adds 0 or 1.
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(staging()))
      n += e.path().filename().string().starts_with("tovi-update-");
    return n;
  }
  static fs::path release_file() { return release_->file; }

  void SetUp() override {
    // Clearing the backend drops the manifest, file and download records of the case before, so
    // each test starts with an empty downloads() list.
    backend().reset();
    // The counter is shared by the suite, so the first SetUp makes app-1, the next app-2, and so
    // on; no folder is used twice.
    app_dir_ = release_->dir.path() / ("app-" + std::to_string(++apps_));
    fs::create_directory(app_dir_);
    // The folder is made 0755 explicitly because install_without_write_access switches it to 0555
    // and back, and other checks read these bits.
    fs::permissions(app_dir_, fs::perms(0755));
    tovi::test::write_bytes(program(), kOldProgram);
    // The old program is executable, so the check that the installed file is 0755 shows that
    // install leaves the mode as it was.
    fs::permissions(program(), fs::perms(0755));
  }

  static FakeBackend& backend() { return FakeBackend::shared(); }
  fs::path program() const { return app_dir_ / "tovi"; }
  std::string url(std::string_view path) const { return backend().base_url() + std::string(path); }

  // extra_ca_file points at the backend's test CA; CheckRefusesWhatItCannotTrust shows that the
  // manifest request fails without it.
  UpdaterSettings settings() const {
    return UpdaterSettings{
        .endpoints = {url("/releases/tovi/latest.json")},
        .pubkey = release_->signer.pubkey,
        .current_version = *tovi::Semver::parse("0.1.6"),
        .platform_key = "linux-x86_64",
        .extra_ca_file = backend().ca_file(),
        .extra_ca_optional = false,
        .max_release_bytes = kDefaultMaxReleaseBytes,
        .user_agent = "tovi-test",
    };
  }

  // Only the linux-x86_64 entry is read for these settings; the windows-x86_64 entry, with its
  // placeholder address and signature, never makes a check fail. The non-ASCII notes and the date
  // are read back unchanged by CheckAnswersAsTheEndpointSays.
  static json manifest(const std::string& version, const std::string& file_url,
                       const std::string& signature) {
    return json{{"version", version},
                {"notes", "修复若干问题"},
                {"pub_date", "2024-05-01T08:00:00Z"},
                {"platforms",
                 {{"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "x"}}},
                  {"linux-x86_64", {{"url", file_url}, {"signature", signature}}}}}};
  }
  // `body` takes the backend's serving keys as they are: json for a manifest, or status and body
  // for a raw answer.
  void publish(const json& body) { backend().control("POST", "/updates/manifest", body); }
  // Publishes 0.1.7 for this platform at /releases/tovi/tovi-0.1.7, served as `serving` says.
  void publish_release(const std::string& signature, json serving = json::object()) {
    // The file is registered before the manifest is published, so whatever the manifest offers can
    // already be fetched.
    serving["path"] = "/releases/tovi/tovi-0.1.7";
    serving["file"] = release_file().string();
    backend().control("POST", "/updates/file", serving);
    publish({{"json", manifest("0.1.7", url("/releases/tovi/tovi-0.1.7"), signature)}});
  }
  // The backend's record of requests for the release file; an empty list means the file was never
  // fetched.
  json downloads() { return backend().control("GET", "/updates").at("downloads"); }

  // The offer of a check that must find one.
  UpdateOffer offer(const UpdateService& service) {
    // The check's result has two layers: an error, or an optional offer; both an error and an
    // empty offer are turned into exceptions here.
    auto found = service.check();
    if (!found) throw std::runtime_error(found.error());
    if (!*found) throw std::runtime_error("no update offered");
    return std::move(**found);
  }

  // Asserts that the program's folder holds the old program, byte for byte, and nothing else, and
  // that no staged download is left.
  void expect_program_unchanged() {
    // A leftover staged file counts as a failure too, not only a changed program.
    EXPECT_EQ(staged(), 0u);
    EXPECT_EQ(tovi::test::read_bytes(program()), kOldProgram);
    std::vector<std::string> names;
    // Listing the whole folder catches temporary or backup files left beside the program, not just
    // a changed program.
    for (const auto& e : fs::directory_iterator(app_dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tovi"});
  }

  static inline tovi::test::SignedRelease* release_ = nullptr;
  static inline tovi::test::ScopedEnv* tmpdir_ = nullptr;
  static inline int apps_ = 0;
  fs::path app_dir_;
};

// Turns the check's three outcomes into one comparable string: the error text, "none", or "offer "
// with the version, for example "offer 0.1.10".
std::string outcome(const tovi::Expected<std::optional<UpdateOffer>, std::string>& found) {
  if (!found) return found.error();
  return *found ? "offer " + (*found)->manifest.version.to_string() : "none";
}

TEST_F(UpdateFlow, CheckAnswersAsTheEndpointSays) {
  const std::string file = url("/releases/tovi/tovi-0.1.7");
  // Offered versions need a signature whose trusted comment names that exact version; manifests
  // that offer nothing new use the placeholder "s" and still answer "none", so the signature is
  // not examined for them.
  auto signed_for = [](const char* version) { return release_->signed_with(release_comment(version)); };
  const struct {
    const char* what;
    json published;
    std::string expected;
  } cases[] = {
      {"204", {{"status", 204}}, "none"},
      {"404", {{"status", 404}, {"body", "not here"}}, kNoRelease},
      {"500", {{"status", 500}, {"json", manifest("0.1.7", file, "s")}}, kNoRelease},
      {"301 without a location", {{"status", 301}}, kNoRelease},
      {"the running version", {{"json", manifest("0.1.6", file, "s")}}, "none"},
      {"an older version", {{"json", manifest("0.1.5", file, "s")}}, "none"},
      {"a pre-release of the running version", {{"json", manifest("0.1.6-rc.1", file, "s")}}, "none"},
      {"the running version with build metadata",
       {{"json", manifest("0.1.6+2", file, signed_for("0.1.6+2"))}},
       "offer 0.1.6+2"},
      {"a newer version", {{"json", manifest("0.1.10", file, signed_for("0.1.10"))}}, "offer 0.1.10"},
      {"no entry for this platform",
       {{"json",
         {{"version", "0.1.7"}, {"platforms", {{"windows-x86_64", {{"url", file}, {"signature", "s"}}}}}}}},
       "the release manifest has no entry for platform linux-x86_64"},
      {"no entry, but nothing new either",
       {{"json", {{"version", "0.1.6"}, {"platforms", json::object()}}}},
       "none"},
      {"an unreadable manifest", {{"body", "<html>"}}, "the release manifest is not valid JSON (at byte 1)"},
      {"a manifest above 1 MiB",
       {{"body", std::string((1 << 20) + 1, ' ')}},
       "the release manifest is larger than 1 MiB"},
      {"a download address that is not HTTPS",
       {{"json", manifest("0.1.7", "http://127.0.0.1/tovi", "s")}},
       "the update download address is not HTTPS: http://127.0.0.1/tovi"},
  };
  // One service answers every case; each publish replaces the manifest, so the check sees only the
  // current case. Per these cases, 0.1.6+2 counts as newer than 0.1.6 while 0.1.6-rc.1 does not.
  UpdateService service(settings());
  for (const auto& c : cases) {
    publish(c.published);
    EXPECT_EQ(outcome(service.check()), c.expected) << c.what;
  }

  // A good signature for 0.1.7, so the offer's fields can be compared with what was published.
  publish({{"json", manifest("0.1.7", file, release_->prehashed)}});
  auto found = service.check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->manifest.notes, "修复若干问题");
  EXPECT_EQ((*found)->manifest.date, "2024-05-01T08:00:00Z");
  EXPECT_EQ((*found)->artifact.url, file);
}

// Offering such a release would refuse every sign-in until the release server is mended: it is a
// failed check, logged, and nothing is downloaded.
TEST_F(UpdateFlow, AReleaseThatCouldNeverBeInstalledIsAFailedCheck) {
  const std::string file = url("/releases/tovi/tovi-0.1.7");
  // A correct signature whose trusted comment names 0.1.5, reused for several cases that offer it
  // as 0.1.7.
  const std::string older = release_->signed_with(release_comment("0.1.5"));
  const struct {
    const char* what;
    json manifest;
    std::string error;
  } cases[] = {
      {"an unparseable signature", manifest("0.1.7", file, "@@@ not a signature @@@"),
       "the update signature is neither a minisign signature nor Base64"},
      {"a damaged signature", manifest("0.1.7", file, release_->prehashed.substr(0, 60)),
       "the update signature is malformed: it needs four lines"},
      {"signed with another key", manifest("0.1.7", file, release_->by_other),
       "the update was signed with another key"},
      {"an older signed release under a higher number", manifest("0.1.7", file, older),
       "the update signature is for version 0.1.5, not for the offered version 0.1.7"},
      {"a signature that names no version", manifest("0.1.7", file, release_->signed_with("")),
       "the trusted comment of the update signature names no version"},
      {"an older release's comment relabelled",
       manifest("0.1.7", file,
                [&] {
                  std::string relabelled = older;
                  // 13 is the length of "version:0.1.5" ("version:" is 8 characters, "0.1.5" is
                  // 5), so only the version in the trusted comment changes and the signature over
                  // that comment no longer matches.
                  relabelled.replace(relabelled.find("version:0.1.5"), 13, "version:0.1.7");
                  return relabelled;
                }()),
       "the trusted comment of the update signature does not match its signature"},
      {"a download address that is plain HTTP",
       manifest("0.1.7", "http://127.0.0.1/tovi", release_->prehashed),
       "the update download address is not HTTPS: http://127.0.0.1/tovi"},
      {"no entry for this platform",
       {{"version", "0.1.7"},
        {"platforms", {{"windows-x86_64", {{"url", file}, {"signature", release_->prehashed}}}}}},
       "the release manifest has no entry for platform linux-x86_64"},
  };
  UpdateService service(settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid file is published before each bad manifest, so an empty downloads() list shows that
    // the check itself stopped the update before any fetch.
    backend().reset();
    publish_release(release_->prehashed);
    publish({{"json", c.manifest}});
    // Made after publishing, so it holds only what the check logs; exactly one warn line is
    // expected, with the error text prefixed by "[updater] check failed: ".
    LogCapture log;
    auto found = service.check();
    if (found) {
      ADD_FAILURE() << "the check answered " << outcome(found);
      continue;
    }
    EXPECT_TRUE(found.error().starts_with(c.error)) << found.error();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(Level::Warn, kLogTarget, "[updater] check failed: " + found.error()))
        << testing::PrintToString(log.messages());
    EXPECT_TRUE(downloads().empty());
  }
  // The same release signed for the version it is offered as is an update.
  publish_release(release_->prehashed);
  // The manifest left from the last case is replaced by one signed for 0.1.7, so the same service
  // now offers it.
  EXPECT_EQ(outcome(service.check()), "offer 0.1.7");
}

TEST_F(UpdateFlow, CheckRefusesWhatItCannotTrust) {
  publish({{"json", manifest("0.1.7", url("/releases/tovi/tovi-0.1.7"), release_->prehashed)}});
  // Each call builds a new service from settings changed by `change`, so no case inherits the
  // settings of another.
  auto with = [&](auto change) {
    auto s = settings();
    change(s);
    return outcome(UpdateService(s).check());
  };
  // The backend's own port over plain HTTP, refused before any request is sent.
  std::string plain = "http://127.0.0.1:" + std::to_string(backend().port()) + "/releases/tovi/latest.json";
  EXPECT_EQ(with([&](auto& s) { s.endpoints = {plain}; }),
            "the update endpoint is not an HTTPS address: " + plain);
  EXPECT_EQ(with([](auto& s) { s.pubkey.clear(); }),
            "this build has no update public key configured, so it cannot verify or install updates");
  EXPECT_EQ(with([](auto& s) { s.pubkey = "bm90IGEga2V5"; }),
            "the configured update public key is not valid: it is not a minisign public-key file");
  // Like the three cases above, this fails before reaching the server; the empty requests list
  // checked below shows it.
  EXPECT_EQ(with([](auto& s) { s.endpoints.clear(); }), "no update endpoint is configured");
  // Nothing of the above reached the server.
  EXPECT_TRUE(backend().control("GET", "/updates").at("requests").empty());

  // The peer is verified: without the test CA the server is not trusted.
  std::string untrusted = with([](auto& s) { s.extra_ca_file.clear(); });
  // The same prefix stands for a TLS trust failure and for an unreachable host, as the next case
  // shows.
  EXPECT_TRUE(untrusted.starts_with("the request for the release manifest failed: ")) << untrusted;
  // Port 1 on the loopback address is expected to refuse the connection.
  std::string unreachable =
      with([](auto& s) { s.endpoints = {"https://127.0.0.1:1/releases/tovi/latest.json"}; });
  EXPECT_TRUE(unreachable.starts_with("the request for the release manifest failed: ")) << unreachable;
  // A second endpoint is asked when the first cannot be reached.
  EXPECT_EQ(
      with([&](auto& s) { s.endpoints.insert(s.endpoints.begin(), "https://127.0.0.1:1/latest.json"); }),
      "offer 0.1.7");
}

// Each case downloads and installs the same release: two kinds of signature, and one served
// without a length.
TEST_F(UpdateFlow, DownloadsWithProgressVerifiesAndReplacesTheProgram) {
  const struct {
    const char* what;
    std::string signature;
    json serving;
    bool announced;
  } cases[] = {
      {"prehashed signature", release_->prehashed, json::object(), true},
      {"legacy signature, Base64 of the file", tovi::test::base64_encode(release_->legacy), json::object(),
       true},
      {"no announced length", release_->prehashed, {{"noLength", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Called again per case, so each case installs into a new folder and starts with a cleared
    // backend.
    SetUp();
    publish_release(c.signature, c.serving);
    UpdateService service(settings());
    UpdateOffer found = offer(service);

    // The Progress callback adds "Progress" only when the last event differs, so many chunks
    // collapse into one entry while `received` still adds up every chunk.
    std::vector<std::string> events;
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    DownloadEvents handlers{
        [&](std::optional<std::uint64_t> length) {
          events.push_back("Started");
          announced = length;
        },
        [&](std::size_t chunk) {
          if (events.back() != "Progress") events.push_back("Progress");
          received += chunk;
        },
        [&] { events.push_back("Finished"); },
    };
    // An empty `events` would make events.back() undefined, so the test relies on the Started
    // callback coming first.
    auto release = service.download(found, handlers);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    // With noLength the server sends no length, so Started gets nullopt instead of the file's
    // size.
    EXPECT_EQ(announced, c.announced ? std::optional<std::uint64_t>(release_->bytes.size()) : std::nullopt);
    EXPECT_EQ(received, release_->bytes.size());
    EXPECT_EQ(tovi::test::read_bytes(program()), kOldProgram);  // not before the install step

    // Only install hands the verified file to the Installer, which replaces the program.
    auto installed = service.install(*release, into(program()));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(tovi::test::read_bytes(program()) == release_->bytes);
    // Masking with perms::all compares only the permission bits, which are expected to stay 0755
    // as before.
    EXPECT_EQ(fs::status(program()).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1);
    // The staged file lives as long as the VerifiedRelease does; assigning an error to `release`
    // destroys it, and the count drops to zero.
    EXPECT_EQ(staged(), 1u);  // the verified download, until it is let go
    release = tovi::unexpected(std::string("let go"));
    EXPECT_EQ(staged(), 0u);
  }
}

TEST_F(UpdateFlow, EveryFailureLeavesTheProgramAsItWas) {
  // The exact announced size goes into the expected text of the over-limit case.
  const std::string size = std::to_string(release_->bytes.size());
  const struct {
    const char* what;
    std::string signature;
    json serving;
    std::string error;  // the start of the failure text
    bool downloaded;    // whether the release file was asked for
    // Two cases lower the limit to 100 << 10 = 102'400 bytes (100 KiB), below the 700'001-byte
    // release, so the refusal comes with or without an announced length.
    std::uint64_t limit = kDefaultMaxReleaseBytes;
  } cases[] = {
      {"a truncated download",
       release_->prehashed,
       {{"truncateAt", 300'000}},
       "the update download broke off",
       true},
      {"a truncated download without a length",
       release_->prehashed,
       {{"truncateAt", 300'000}, {"noLength", true}},
       "the update download broke off",
       true},
      {"a tampered file",
       release_->prehashed,
       {{"tamperAt", 123'456}},
       "the update signature does not match the downloaded file",
       true},
      {"a tampered file, legacy signature",
       release_->legacy,
       {{"tamperAt", 0}},
       "the update signature does not match the downloaded file",
       true},
      {"a missing file",
       release_->prehashed,
       {{"status", 404}},
       "the update download failed with HTTP status 404",
       false},
      {"a redirect to plain HTTP",
       release_->prehashed,
       {{"redirectTo", "http://127.0.0.1:1/tovi"}},
       "the update download was redirected to an address that is not HTTPS",
       false},
      {"a file above the limit", release_->prehashed, json::object(),
       "the update is larger than the limit of 100 KiB (" + size + " bytes announced)", true, 100 << 10},
      {"a file above the limit, no length",
       release_->prehashed,
       {{"noLength", true}},
       "the update is larger than the limit of 100 KiB",
       true,
       100 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    publish_release(c.signature, c.serving);
    auto s = settings();
    s.max_release_bytes = c.limit;
    UpdateService service(s);
    UpdateOffer found = offer(service);
    LogCapture log;
    // Empty handlers: a download can run with no progress callbacks.
    auto release = service.download(found, {});
    ASSERT_FALSE(release);
    EXPECT_TRUE(release.error().starts_with(c.error)) << release.error();
    // Exactly one message is logged, and it carries the same error that download returns.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[updater] download failed: " + release.error()});
    EXPECT_TRUE(log.contains(Level::Warn, kLogTarget, "[updater] download failed: " + release.error()));
    EXPECT_EQ(!downloads().empty(), c.downloaded);
    // Truncated, tampered, missing and oversized downloads alike leave no staged file and an
    // unchanged program.
    expect_program_unchanged();
  }
}

TEST_F(UpdateFlow, AFailedInstallIsLogged) {
  publish_release(release_->prehashed);
  UpdateService service(settings());
  auto release = service.download(offer(service), {});
  ASSERT_TRUE(release) << release.error();
  LogCapture log;
  // An Installer that always fails, so the failure text can be checked after install prefixes it
  // with "[updater] install failed: ".
  auto installed = service.install(*release, [](const fs::path&) -> tovi::Expected<void, std::string> {
    return tovi::unexpected(std::string("the installer could not be started: no space left on device"));
  });
  ASSERT_FALSE(installed);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{
                "[updater] install failed: the installer could not be started: no space left on device"});
  EXPECT_EQ(log.lines().at(0).level, Level::Warn);
  EXPECT_EQ(log.lines().at(0).target, kLogTarget);

  // A successful install logs nothing.
  log.clear();
  // The release stays usable after a failed install, and a second install with the real installer
  // succeeds.
  ASSERT_TRUE(service.install(*release, into(program())));
  EXPECT_TRUE(log.messages().empty());
}

// Installs as a user who cannot write the program's folder: when the tests run as root, a child
// process that has given up root does it.
std::string install_without_write_access(const UpdateService& service, const VerifiedRelease& release,
                                         const fs::path& program) {
  // As a user who isn't root, removing the folder's write bit is enough; it is set back to 0755
  // whatever install returned, so later cleanup can still write there.
  if (::geteuid() != 0) {
    fs::permissions(program.parent_path(), fs::perms(0555));
    auto installed = service.install(release, into(program));
    fs::permissions(program.parent_path(), fs::perms(0755));
    return installed ? "installed" : installed.error();
  }
  // The download is the user's own; the one who installs must be able to read it.
  fs::permissions(release.file().path().parent_path(), fs::perms(0755));
  fs::permissions(release.file().path(), fs::perms(0644));
  int pipe_fds[2];
  // The child sends its result text through the pipe, since its own memory and the test's
  // assertions stay in its process.
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  // The child ends with _exit, so it runs no atexit handlers or test-framework teardown of the
  // parent it was copied from.
  if (pid == 0) {
    ::close(pipe_fds[0]);
    constexpr uid_t kNobody = 65534;
    // Groups are dropped and the group set before the user, since after setuid the process can no
    // longer change them.
    std::string text = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                           ? [&] {
                               auto installed = service.install(release, into(program));
                               return installed ? std::string("installed") : installed.error();
                             }()
                           : std::string("cannot give up root");
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // read returns 0 only once every write end is closed; the parent closed its own, so the loop
  // ends when the child exits.
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

TEST_F(UpdateFlow, AFolderTheUserCannotWriteSaysToUpdateThroughThePackage) {
  publish_release(release_->prehashed);
  UpdateService service(settings());
  auto release = service.download(offer(service), {});
  ASSERT_TRUE(release) << release.error();
  std::string text = install_without_write_access(service, *release, program());
  // Letting go of the release removes its staged file, which expect_program_unchanged requires.
  release = tovi::unexpected(std::string("let go"));
  EXPECT_EQ(text, "cannot install the update: the program's folder " + app_dir_.string() +
                      " is not writable (Permission denied); this installation is managed by a package or an "
                      "administrator, so update it through its package instead");
  expect_program_unchanged();
}

}  // namespace
