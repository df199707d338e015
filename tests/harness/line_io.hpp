// The harness's standard input and output as each system reads and writes them, and the one way
// both cut the input into lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace tovi::harness {

using TakeLine = std::function<void(std::string)>;

// Bytes in, lines out: a line ends at a line feed; what is left at the end is a last line of its
// own, newline or not.
class LineSplitter {
 public:
  explicit LineSplitter(const TakeLine& take) : take_(take) {}
  void feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n', start)) {
      take_(pending_.substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
  }
  void finish() {
    if (!pending_.empty()) take_(std::move(pending_));
    pending_.clear();
  }

 private:
  const TakeLine& take_;
  std::string pending_;
};

// The command line's arguments in UTF-8 (Windows: read from the wide command line, since `argv`
// holds them in the ANSI code page).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Sets stdin and stdout up for bytes as they are (no line-end translation).
void prepare_stdio();

// Writes all of `bytes` to stdout; false when the reader has gone.
bool write_stdout(std::string_view bytes);

// Hands every line of stdin to `take`, in order, and returns at its end.
void read_input_lines(rt::Runtime& runtime, const TakeLine& take);

}  // namespace tovi::harness
