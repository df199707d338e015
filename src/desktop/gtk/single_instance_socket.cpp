// Abstract-socket handover between launches.
#include "desktop/gtk/single_instance_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

namespace tovi::desktop::gtk {

namespace {

using Clock = std::chrono::steady_clock;

socklen_t fill_address(sockaddr_un& addr, const std::string& address) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(address.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, address.data(), n);  // sun_path[0] stays NUL: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Waits until `fd` is ready for `events`; false once the deadline has passed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// 0, or the errno that stopped the write (ETIMEDOUT at the deadline).
int write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return ETIMEDOUT;
      continue;
    }
    return n < 0 ? errno : EPIPE;
  }
  return 0;
}

// The holder closes the connection once it has read the handover. What it sends meanwhile means
// nothing and is not kept, however much it is.
int wait_for_close(int fd, Clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return 0;
    if (n > 0 || (n < 0 && errno == EINTR)) {
      if (Clock::now() >= deadline) return ETIMEDOUT;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;  // reset after reading: delivered
    if (!wait_ready(fd, POLLIN, deadline)) return ETIMEDOUT;
  }
}

// 0: handed over; ECONNREFUSED/ENOENT: nobody listens; other: holder unreachable.
int try_hand_over(const std::string& address, const Handover& handover, Clock::time_point deadline) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  sockaddr_un addr;
  socklen_t len = fill_address(addr, address);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int err = errno;
    ::close(fd);
    return err;  // EAGAIN: the holder's queue is full, it takes nothing
  }
  if (!peer_is_same_user(fd)) {
    ::close(fd);
    return EPERM;
  }
  int err = write_all(fd, encode_handover(handover), deadline);
  ::shutdown(fd, SHUT_WR);
  // Wait for the holder to finish reading, so the handover is delivered before this process ends.
  if (err == 0) err = wait_for_close(fd, deadline);
  ::close(fd);
  return err;
}

}  // namespace

std::string instance_scope(std::string_view display, std::string_view data_dir,
                           std::string_view runtime_dir) {
  // An X display "host:N.S": every screen of display N is one session.
  if (auto colon = display.rfind(':'); colon != std::string_view::npos) {
    if (auto dot = display.find('.', colon); dot != std::string_view::npos) display = display.substr(0, dot);
  }
  return fmt::format("{}\n{}\n{}", display, data_dir, runtime_dir);
}

std::string single_instance_address(unsigned uid, std::string_view identifier, std::string_view scope) {
  // FNV-1a: the scope's folders can be long, and an abstract address holds 107 bytes.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : scope) hash = (hash ^ c) * 0x100000001b3ULL;
  return fmt::format("tovi-single-instance/{}/{:016x}/{}", uid, hash, identifier);
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

ClaimResult claim_single_instance(const std::string& address, const Handover& handover,
                                  std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string no_answer =
      fmt::format("the running instance did not take the handover within {} ms", limit.count());
  // A launch racing the first one may find the address bound before it listens: retry briefly.
  for (;;) {
    int err = try_hand_over(address, handover, deadline);
    if (err == 0) return HandedOver{};
    if (err == EPERM) return Unreachable{"the single-instance address is held by another user"};
    if (err == ETIMEDOUT || err == EAGAIN) return Unreachable{no_answer};
    if (err != ECONNREFUSED && err != ENOENT) return Unreachable{std::strerror(err)};

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Unreachable{std::strerror(errno)};
    sockaddr_un addr;
    socklen_t len = fill_address(addr, address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 16) == 0)
      return Listening{fd};
    int bind_err = errno;
    ::close(fd);
    if (bind_err != EADDRINUSE) return Unreachable{std::strerror(bind_err)};
    if (Clock::now() >= deadline) return Unreachable{no_answer};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tovi::desktop::gtk
