// A child process with pipes to its stdin and stdout, for tests that drive an executable line by line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovi::test {

class ChildProcess {
 public:
  // Starts `argv[0]` with the arguments; its stderr stays the test's. Throws std::runtime_error.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  void write(const std::string& data);  // as given, in one piece
  void close_stdin();
  // The next line of its stdout, or none at the end of output or when the time runs out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void signal(int signo);
  // The exit status as the shell shows it (128 + signal for a killed child), or none on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace tovi::test
