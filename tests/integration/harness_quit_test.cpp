// Quitting while the core is busy: pushes arriving, the unread poll running and log lines written
// from every worker. The process must stop all of that before anything it uses is destroyed; a
// sanitizer report (or a crash) makes the exit status other than 0. A runtime that does not stop
// in time is abandoned without clean-up, which no sanitizer sees: its log line says so. Repeated,
// as such a race shows only now and then.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "support/child_process.hpp"
#include "support/fake_backend.hpp"
#include "support/log_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_program.hpp"

using namespace std::chrono_literals;
using json = nlohmann::json;
using tovi::test::ChildProcess;
using tovi::test::FakeBackend;
using tovi::test::TestProgram;

namespace {

// Reads lines until one matches; false when the output ends or the time runs out first.
bool read_until(ChildProcess& child, const std::function<bool(const json&)>& match,
                std::chrono::milliseconds timeout = 15s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    auto line = child.read_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (!line) return false;
    if (match(json::parse(*line))) return true;
  }
  return false;
}

}  // namespace

TEST(HarnessQuit, EndsCleanlyWithPushesPollsAndLogLinesInFlight) {
  FakeBackend& fake = FakeBackend::shared();
  tovi::test::ScopedEnv log_everything("TOVI_LOG", "trace");
  const auto& harness = TestProgram::harness();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fake.reset();
    tovi::test::TempDir data;
    ChildProcess child(
        harness.argv({"--api-base", fake.base_url(), "--ca-file", harness.path(fake.ca_file()), "--data-dir",
                      harness.path(data.path()), "--limit", "unread-poll=20", "--limit", "toast=0"}));
    child.write_line(R"({"id":1,"cmd":"sms_login","args":{"username":"admin","password":"admin123"}})");
    ASSERT_TRUE(read_until(child, [](const json& l) { return l.value("id", 0) == 1; }));
    for (int i = 0; i < 500 && fake.ws_state()["open"] != 1; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(fake.ws_state()["open"], 1);
    fake.control("POST", "/fault/ws/flood", {{"text", R"({"type":"REC_SMS"})"}, {"count", 3000}});
    // The pushes are arriving: quit in the middle of them.
    ASSERT_TRUE(read_until(child, [](const json& l) { return l.contains("toast"); }));
    child.close_stdin();
    // Its output is read to the end, so that no worker waits on a full pipe.
    EXPECT_FALSE(read_until(
        child, [](const json&) { return false; }, 30s))
        << "the harness did not end";
    auto status = child.wait(15s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string log = tovi::test::log_folder_text(data.path());
    EXPECT_EQ(log.find("did not end within"), std::string::npos)
        << "the runtime had to be abandoned at the end:\n"
        << log.substr(log.size() - std::min<std::size_t>(log.size(), 2000));
  }
}
