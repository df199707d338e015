// Abstract-socket handover between launches.
#include "desktop/gtk/single_instance_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tovi::desktop::gtk {

namespace {

socklen_t fill_address(sockaddr_un& addr, const std::string& address) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(address.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, address.data(), n);  // sun_path[0] stays NUL: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 0: handed over; ECONNREFUSED/ENOENT: nobody listens; other: holder unreachable.
int try_hand_over(const std::string& address, const Handover& handover) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_un addr;
  socklen_t len = fill_address(addr, address);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (!peer_is_same_user(fd)) {
    ::close(fd);
    return EPERM;
  }
  bool ok = write_all(fd, encode_handover(handover));
  ::shutdown(fd, SHUT_WR);
  // Wait for the holder to finish reading, so the handover is delivered before this process ends.
  char byte;
  while (ok && ::recv(fd, &byte, 1, 0) > 0) {
  }
  ::close(fd);
  return ok ? 0 : EPIPE;
}

}  // namespace

std::string single_instance_address(unsigned uid, std::string_view identifier) {
  return "tovi-single-instance/" + std::to_string(uid) + "/" + std::string(identifier);
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

ClaimResult claim_single_instance(const std::string& address, const Handover& handover) {
  // A launch racing the first one may find the address bound before it listens: retry briefly.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int err = try_hand_over(address, handover);
    if (err == 0) return HandedOver{};
    if (err == EPERM) return Unreachable{"the single-instance address is held by another user"};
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Unreachable{"the running instance does not answer"};
}

}  // namespace tovi::desktop::gtk
