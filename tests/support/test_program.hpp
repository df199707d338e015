// The programs that the integration suites drive from outside (tovi-harness, tovi-update-probe):
// this build's own, or, when TOVI_WINE_BIN names the Windows build's folder, the Windows programs
// run under Wine in the prefix TOVI_WINE_PREFIX, so that the same scenarios check both systems.
// Paths handed to a program are written as it reads them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovi::test {

class TestProgram {
 public:
  static const TestProgram& harness();
  static const TestProgram& update_probe();
  // Whether the Windows programs are the ones driven.
  static bool under_wine();
  // The folder of the Windows build's programs (empty unless under Wine).
  static std::filesystem::path wine_bin();

  // The command line that starts the program with `args`.
  std::vector<std::string> argv(const std::vector<std::string>& args) const;
  // The command line that starts another Windows program, `program` as Wine names it (a path on
  // one of its drives), with `args` in the prefix TOVI_WINE_PREFIX. Under Wine only.
  static std::vector<std::string> wine_argv(const std::string& program, const std::vector<std::string>& args);
  // The Wine prefix the Windows programs run in (empty unless under Wine).
  static std::filesystem::path wine_prefix();
  // A path of this machine as the program names it: under Wine, on its drive Z:.
  static std::string path(const std::filesystem::path& p);

 private:
  TestProgram(const std::string& name, const char* native);
  std::vector<std::string> command_;
};

}  // namespace tovi::test
