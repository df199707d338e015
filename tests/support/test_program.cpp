/*
 * Chooses how tests launch a helper program: its native build path, or, when TOVI_WINE_BIN is set,
 * its .exe run through the wine-run script in the prefix TOVI_WINE_PREFIX. argv() appends
 * arguments to that command, and path() converts host paths into the form the program sees.
 */
#include "support/test_program.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tovi::test {

namespace {

// An unset variable and an empty one both read as the empty string.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

TestProgram::TestProgram(const std::string& name, const char* native) {
  if (!under_wine()) {
    command_ = {native};
    return;
  }
  command_ = wine_argv((wine_bin() / (name + ".exe")).string(), {});
}

std::vector<std::string> TestProgram::wine_argv(const std::string& program,
                                                const std::vector<std::string>& args) {
  const std::string prefix = wine_prefix();
  if (prefix.empty())
    throw std::runtime_error("TOVI_WINE_BIN needs TOVI_WINE_PREFIX, the Wine prefix to run its programs in");
  std::vector<std::string> out{std::string(TOVI_SOURCE_DIR) + "/tests/windows/wine-run", prefix, program};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::filesystem::path TestProgram::wine_prefix() { return env("TOVI_WINE_PREFIX"); }

// Built on the first call, so the Wine settings are read then, and later changes to the
// environment leave the command as it was.
const TestProgram& TestProgram::harness() {
  static const TestProgram program("tovi-harness", TOVI_HARNESS_PATH);
  return program;
}

const TestProgram& TestProgram::update_probe() {
  static const TestProgram program("tovi-update-probe", TOVI_UPDATE_PROBE_PATH);
  return program;
}

bool TestProgram::under_wine() { return !env("TOVI_WINE_BIN").empty(); }

std::filesystem::path TestProgram::wine_bin() { return env("TOVI_WINE_BIN"); }

std::vector<std::string> TestProgram::argv(const std::vector<std::string>& args) const {
  std::vector<std::string> out = command_;
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// Example: under Wine, "/tmp/a/b" becomes "Z:\tmp\a\b"; a relative path is first made absolute
// against the current folder.
std::string TestProgram::path(const std::filesystem::path& p) {
  if (!under_wine()) return p.string();
  // Wine's drive Z: is the root of this machine's file system.
  std::string out = "Z:" + std::filesystem::absolute(p).string();
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace tovi::test
