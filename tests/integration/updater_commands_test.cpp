// The updater's page commands over the update service and the fake backend: what "check" answers
// the page, the progress channel's messages, and the refusals of calls that cannot go on, each
// with its warn line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/updater/commands.hpp"
#include "platform/linux/replace_program.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "support/release_keys.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tovi::test::FakeBackend;
using tovi::test::LogCapture;
using namespace tovi::updater;

// One page call's result: `ok` says which of the invocation's two callbacks answered.
struct Answer {
  bool ok = false;
  std::string text;  // the answer's JSON, or the rejection
};

class UpdaterCommandsTest : public ::testing::Test {
 protected:
  // One signed release serves every test; its 300'000 bytes replace the program on install.
  static void SetUpTestSuite() { release_ = new tovi::test::SignedRelease(300'000); }
  static void TearDownTestSuite() { delete release_; }

  // Each test gets a new program file holding "old" and a new UpdaterCommands. The backend's file
  // route is registered here, while each test publishes its own manifest.
  void SetUp() override {
    auto& backend = FakeBackend::shared();
    backend.reset();
    program_ = release_->dir.path() / ("program-" + std::to_string(++programs_));
    tovi::test::write_bytes(program_, "old");
    backend.control("POST", "/updates/file",
                    {{"path", "/releases/tovi/tovi-next"}, {"file", release_->file.string()}});
    // The service is shared with UpdaterCommands and const, so the commands can only call its
    // const members.
    auto service = std::make_shared<const UpdateService>(UpdaterSettings{
        .endpoints = {backend.base_url() + "/releases/tovi/latest.json"},
        .pubkey = release_->signer.pubkey,
        .current_version = *tovi::Semver::parse("0.1.6"),
        .platform_key = "linux-x86_64",
        .extra_ca_file = backend.ca_file(),
        .extra_ca_optional = false,
        .max_release_bytes = kDefaultMaxReleaseBytes,
        .user_agent = "tovi-test",
    });
    UpdaterCommands::Host host{
        .resources = &resources_,
        .channel =
            [this](const std::string& label, unsigned long id) {
              // Each channel the page opens gets a sender that records window label, channel id
              // and message; messages_ is written and read only under mutex_.
              return [this, label, id](const json& message) {
                std::lock_guard lock(mutex_);
                messages_.push_back({{"window", label}, {"channel", id}, {"message", message}});
              };
            },
        .install =
            [this](const fs::path& release) { return tovi::platform::replace_program(release, program_); },
    };
    commands_ = std::make_unique<UpdaterCommands>(service, host);
  }

  void publish(const std::string& version) {
    // The manifest has no pub_date, so the page's "date" comes out null.
    json manifest{{"version", version},
                  {"notes", "说明"},
                  {"platforms",
                   {{"linux-x86_64",
                     {{"url", FakeBackend::shared().base_url() + "/releases/tovi/tovi-next"},
                      {"signature", release_->prehashed}}}}}};
    FakeBackend::shared().control("POST", "/updates/manifest", {{"json", manifest}});
  }

  // Calls `command` as the page of the window "main" would and waits for the answer.
  Answer call(const std::string& command, const json& args = json::object()) {
    // Both callbacks share one promise; a second set_value would throw, so each call expects
    // exactly one answer.
    auto promise = std::make_shared<std::promise<Answer>>();
    tovi::Invocation invocation{
        "plugin:updater|" + command,
        args.dump(),
        "main",
        "tovi://localhost",
        [promise](std::string value) {
          promise->set_value({true, std::move(value)});
        },
        [promise](std::string error) {
          promise->set_value({false, std::move(error)});
        },
    };
    // handle returns true only for commands of the updater; the answer itself comes later, through
    // the invocation's callbacks.
    EXPECT_TRUE(commands_->handle(command, invocation));
    auto answered = promise->get_future();
    // A call with no answer within 60 seconds turns into a failed Answer instead of blocking the
    // test.
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "no answer"};
    return answered.get();
  }

  // Returns a copy made under the lock, so the caller can read it while the channel is still being
  // written.
  std::vector<json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  static inline tovi::test::SignedRelease* release_ = nullptr;
  static inline int programs_ = 0;
  fs::path program_;
  tovi::desktop::ResourceTable resources_;
  std::unique_ptr<UpdaterCommands> commands_;
  std::mutex mutex_;
  std::vector<json> messages_;
};

TEST_F(UpdaterCommandsTest, CheckDescribesTheUpdateForThePage) {
  Answer none = call("check");
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.text, "null");  // the demo backend publishes the running version by default

  publish("0.1.7");
  Answer found = call("check");
  ASSERT_TRUE(found.ok) << found.text;
  json update = json::parse(found.text);
  // The rid names this offer in later download and install calls.
  EXPECT_TRUE(update.at("rid").is_number_unsigned());
  EXPECT_EQ(update.at("currentVersion"), "0.1.6");
  EXPECT_EQ(update.at("version"), "0.1.7");
  EXPECT_EQ(update.at("body"), "说明");
  EXPECT_TRUE(update.at("date").is_null());
  EXPECT_EQ(update.at("rawJson").at("version"), "0.1.7");

  // With a 404 the check fails; the page gets the error text itself, and the same text is logged
  // as a warning.
  FakeBackend::shared().control("POST", "/updates/manifest", {{"status", 404}});
  LogCapture log;
  EXPECT_EQ(call("check").text, "Could not fetch a valid release JSON from the remote");
  EXPECT_TRUE(log.contains(tovi::logging::Level::Warn, "tovi_lib::updater",
                           "[updater] check failed: Could not fetch a valid release JSON from the remote"))
      << testing::PrintToString(log.messages());
}

TEST_F(UpdaterCommandsTest, DownloadAndInstallReportsProgressOnThePagesChannel) {
  publish("0.1.7");
  json update = json::parse(call("check").text);
  json rid = update.at("rid");

  LogCapture log;
  // Installing before any download is refused and logged, without touching the program.
  Answer early = call("install", {{"rid", rid}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.text, "the update has not been downloaded yet");
  EXPECT_TRUE(log.contains(tovi::logging::Level::Warn, "tovi_lib::updater",
                           "[updater] install failed: the update has not been downloaded yet"))
      << testing::PrintToString(log.messages());
  log.clear();

  // onEvent 7 becomes the channel id, so every progress message should arrive on channel 7 of
  // window "main".
  Answer done = call("download_and_install", {{"rid", rid}, {"onEvent", 7}});
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.text, "null");
  EXPECT_TRUE(tovi::test::read_bytes(program_) == release_->bytes);

  auto sent = messages();
  // At least Started, one Progress and Finished; the chunkLength values between them must add up
  // to the file size.
  ASSERT_GE(sent.size(), 3u);
  for (const auto& m : sent) {
    EXPECT_EQ(m.at("window"), "main");
    EXPECT_EQ(m.at("channel"), 7);
  }
  EXPECT_EQ(sent.front().at("message"),
            json({{"event", "Started"}, {"data", {{"contentLength", release_->bytes.size()}}}}));
  EXPECT_EQ(sent.back().at("message"), json({{"event", "Finished"}}));
  std::uint64_t total = 0;
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].at("message").at("event"), "Progress");
    total += sent[i].at("message").at("data").at("chunkLength").get<std::uint64_t>();
  }
  EXPECT_EQ(total, release_->bytes.size());

  // A separate download, then the install, work the same way.
  tovi::test::write_bytes(program_, "old");
  // A download alone leaves the program as it was; only install changes it.
  ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
  EXPECT_EQ(tovi::test::read_bytes(program_), "old");
  ASSERT_TRUE(call("install", {{"rid", rid}}).ok);
  EXPECT_TRUE(tovi::test::read_bytes(program_) == release_->bytes);
  // Nothing failed after the early install.
  EXPECT_TRUE(log.messages(tovi::logging::Level::Warn).empty()) << testing::PrintToString(log.messages());
}

TEST_F(UpdaterCommandsTest, RefusesCallsThatCannotGoOn) {
  // The rid must be present and a non-negative integer; an unknown rid is refused by name, and a
  // negative onEvent is refused even for an unknown rid.
  const std::pair<json, std::string> cases[] = {
      {json::object(),
       "invalid args `rid` for command `download_and_install`: command download_and_install "
       "missing required key rid"},
      {{{"rid", "1"}},
       "invalid args `rid` for command `download_and_install`: expected a non-negative integer"},
      {{{"rid", 99}}, "update 99 not found: check for updates again"},
      {{{"rid", 99}, {"onEvent", -1}},
       "invalid args `onEvent` for command `download_and_install`: expected a non-negative integer"},
  };
  for (const auto& [args, error] : cases) {
    Answer a = call("download_and_install", args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, error) << args;
  }
  // handle returns false for a command of another plugin; its callbacks are null, as they are
  // never called.
  tovi::Invocation other{"plugin:updater|exit", "{}", "main", "tovi://localhost", nullptr, nullptr};
  EXPECT_FALSE(commands_->handle("exit", other));

  // After stop, even a check is refused, and the program file stays "old".
  commands_->stop();
  Answer stopped = call("check");
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, "the update service has stopped");
  EXPECT_EQ(tovi::test::read_bytes(program_), "old");
}

}  // namespace
