// POSIX: each answer line goes out in one write(2) (through stdio's small buffer a page of answers
// took several, each waking the reader at the other end for a part of a line), and a pipe or socket
// on stdin is read by the runtime itself, so a call starts on the worker that saw it arrive instead
// of waking one from a reading thread. Anything else (a file, a terminal) is read line by line.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "line_io.hpp"

namespace tovi::harness {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_stdio() {}

bool write_stdout(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void read_input_lines(rt::Runtime& runtime, const TakeLine& take) {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    std::string line;
    while (std::getline(std::cin, line)) take(std::move(line));
    return;
  }
  const int fd = dup(STDIN_FILENO);  // the descriptor object closes its own copy
  if (fd < 0) {
    std::fprintf(stderr, "tovi-harness: cannot read stdin: %s\n", std::strerror(errno));
    return;
  }
  namespace asio = boost::asio;
  runtime.block_on_fn([&take, fd, &runtime]() -> rt::Task<int> {
    asio::posix::stream_descriptor in(runtime.context(), fd);
    LineSplitter lines(take);
    std::array<char, 65536> chunk;
    for (;;) {
      auto [ec, n] = co_await in.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (ec != asio::error::eof)
          std::fprintf(stderr, "tovi-harness: reading stdin failed: %s\n", ec.message().c_str());
        break;
      }
      lines.feed(std::string_view(chunk.data(), n));
    }
    lines.finish();
    co_return 0;
  });
}

}  // namespace tovi::harness
