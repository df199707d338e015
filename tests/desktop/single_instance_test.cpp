// Single-instance meeting over the abstract socket: the first claim listens, a later one hands its
// arguments and working directory over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "desktop/gtk/single_instance_socket.hpp"

namespace {

using namespace tovi::desktop;
using namespace tovi::desktop::gtk;

std::string unique_address() {
  return single_instance_address(::getuid(),
                                 "test.tovi." + std::to_string(::getpid()) + "." +
                                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

TEST(SingleInstance, AddressIsPerUserAndIdentifier) {
  EXPECT_NE(single_instance_address(1000, "a.b"), single_instance_address(1001, "a.b"));
  EXPECT_NE(single_instance_address(1000, "a.b"), single_instance_address(1000, "a.c"));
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
