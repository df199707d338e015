// A socket another library opened (libcurl's), watched for readiness by the runtime's reactor
// without being taken over: the watch lets go of it, never closes it. Also a look at several such
// sockets without waiting, for readiness the reactor reported before anyone asked.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>

#ifdef _WIN32
#include <winsock2.h>

#include <boost/asio/ip/tcp.hpp>
#else
#include <poll.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#endif

namespace tovi::platform {

#ifdef _WIN32

using NativeSocket = SOCKET;
// A socket object over Asio's select reactor (the Windows build disables the completion port).
using WatchedSocket = boost::asio::ip::tcp::socket;

inline void watch_socket(WatchedSocket& watch, NativeSocket socket, boost::system::error_code& ec) {
  watch.assign(boost::asio::ip::tcp::v4(), socket, ec);
}

inline int poll_now(pollfd* sockets, std::size_t count) {
  return ::WSAPoll(sockets, static_cast<ULONG>(count), 0);
}

#else

using NativeSocket = int;
using WatchedSocket = boost::asio::posix::stream_descriptor;

inline void watch_socket(WatchedSocket& watch, NativeSocket socket, boost::system::error_code& ec) {
  watch.assign(socket, ec);
}

inline int poll_now(pollfd* sockets, std::size_t count) { return ::poll(sockets, count, 0); }

#endif

}  // namespace tovi::platform
