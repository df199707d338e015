// Single-instance meeting over the abstract socket: the first claim listens, a later one hands its
// arguments and working directory over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "desktop/gtk/single_instance_socket.hpp"

namespace {

using namespace tovi::desktop;
using namespace tovi::desktop::gtk;

std::string unique_address(std::string_view scope = ":0") {
  return single_instance_address(::getuid(),
                                 "test.tovi." + std::to_string(::getpid()) + "." +
                                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 scope);
}

TEST(SingleInstance, AddressIsPerUserIdentifierAndSession) {
  const std::string session = instance_scope(":0", "/home/a/.local/share", "/run/user/1000");
  const std::string address = single_instance_address(1000, "a.b", session);
  EXPECT_NE(address, single_instance_address(1001, "a.b", session));
  EXPECT_NE(address, single_instance_address(1000, "a.c", session));
  struct Case {
    const char* display;
    const char* data_dir;
    const char* runtime_dir;
    bool same;
  } cases[] = {
      {":0.0", "/home/a/.local/share", "/run/user/1000", true},  // another screen of the display
      {":0.1", "/home/a/.local/share", "/run/user/1000", true},
      {":1", "/home/a/.local/share", "/run/user/1000", false},  // a second X session
      {"host:0", "/home/a/.local/share", "/run/user/1000", false},
      {"wayland-0", "/home/a/.local/share", "/run/user/1000", false},
      {":0", "/tmp/test-home/.local/share", "/run/user/1000", false},  // a test run's own home
      {":0", "/home/a/.local/share", "/tmp/test-runtime", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        single_instance_address(1000, "a.b", instance_scope(c.display, c.data_dir, c.runtime_dir)) == address,
        c.same)
        << c.display << " " << c.data_dir << " " << c.runtime_dir;
  }
  // However long the folders, the address fits an abstract socket's name with the identifier whole.
  const std::string long_scope = instance_scope(":0", std::string(300, 'd'), std::string(300, 'r'));
  EXPECT_LE(single_instance_address(4294967295u, "cn.quorbent.tovi", long_scope).size(), 100u);
}

TEST(SingleInstance, LaunchesOnTwoDisplaysEachGetAnInstance) {
  auto first = claim_single_instance(unique_address(":0"), {{"first"}, "/"});
  auto second = claim_single_instance(unique_address(":1"), {{"second"}, "/"});
  ASSERT_TRUE(std::holds_alternative<Listening>(first));
  ASSERT_TRUE(std::holds_alternative<Listening>(second));
  ::close(std::get<Listening>(first).fd);
  ::close(std::get<Listening>(second).fd);
}

// A first instance stopped (SIGSTOP: a debugger, a frozen desktop) still holds the address and its
// queue takes the connection, but nobody reads: the later launch gives up within its limit.
TEST(SingleInstance, AStoppedFirstInstanceIsGivenUpOnWithinTheLimit) {
  const std::string address = unique_address();
  auto claimed = claim_single_instance(address, {{"first"}, "/"});
  ASSERT_TRUE(std::holds_alternative<Listening>(claimed));
  // The first instance is a process of its own holding the address, stopped at once.
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  ::close(std::get<Listening>(claimed).fd);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));

  auto later = std::async(std::launch::async, [&] {
    return claim_single_instance(address, {{"tovi"}, "/"}, std::chrono::milliseconds(500));
  });
  const bool gave_up = later.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::kill(first, SIGKILL);  // lets a launch that waits for ever go, so that the test ends
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(gave_up) << "the later launch waits for the stopped one";
  auto result = later.get();
  ASSERT_TRUE(std::holds_alternative<Unreachable>(result));
  EXPECT_EQ(std::get<Unreachable>(result).why,
            "the running instance did not take the handover within 500 ms");
}

// Something else of the same user on the address, which takes the connection and then answers with
// a flood, a burst or nothing at all: the launch neither waits past its limit nor keeps what it sent.
TEST(SingleInstance, AHostilePeerOnTheAddressDelaysALaunchNoLongerThanTheLimit) {
  enum class Peer { Endless, HugeThenSilent, Silent };
  for (Peer kind : {Peer::Endless, Peer::HugeThenSilent, Peer::Silent}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string address = unique_address(std::to_string(static_cast<int>(kind)));
    auto held = claim_single_instance(address, {{}, "/"});
    ASSERT_TRUE(std::holds_alternative<Listening>(held));
    const int listen_fd = std::get<Listening>(held).fd;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      int fd = -1;
      while (fd < 0 && !done) {
        fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;
      const std::string chunk(1 << 16, 'x');
      std::size_t sent = 0;
      while (!done && (kind == Peer::Endless || (kind == Peer::HugeThenSilent && sent < (64u << 20)))) {
        ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      }
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(fd);
    });
    auto later = std::async(std::launch::async, [&] {
      return claim_single_instance(address, {{"tovi"}, "/"}, std::chrono::milliseconds(500));
    });
    const bool gave_up = later.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done = true;
    peer.join();
    ::close(listen_fd);
    ASSERT_TRUE(gave_up);
    EXPECT_TRUE(std::holds_alternative<Unreachable>(later.get()));
  }
}

TEST(SingleInstance, HandoverRoundTripsAndRejectsGarbage) {
  Handover h{{"tovi", "--x", "中文 arg"}, "/tmp/some dir"};
  auto back = decode_handover(encode_handover(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->cwd, h.cwd);
  for (const char* bad : {"", "{", "[]", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"}) {
    EXPECT_FALSE(decode_handover(bad)) << bad;
  }
}

TEST(SingleInstance, FirstListensLaterOneHandsOver) {
  std::string address = unique_address();
  auto first = claim_single_instance(address, {{"first"}, "/"});
  ASSERT_TRUE(std::holds_alternative<Listening>(first));
  int listen_fd = std::get<Listening>(first).fd;

  std::string received;
  std::thread holder([&] {
    // The holder accepts one connection and reads it to the end, as the running client does.
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
      fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(peer_is_same_user(fd));
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) received.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  auto second = claim_single_instance(address, {{"tovi", "second"}, "/work"});
  holder.join();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  auto handover = decode_handover(received);
  ASSERT_TRUE(handover);
  EXPECT_EQ(handover->args, (std::vector<std::string>{"tovi", "second"}));
  EXPECT_EQ(handover->cwd, "/work");

  // Once the holder is gone the address is free again.
  ::close(listen_fd);
  auto third = claim_single_instance(address, {{}, "/"});
  ASSERT_TRUE(std::holds_alternative<Listening>(third));
  ::close(std::get<Listening>(third).fd);
}

}  // namespace
