// Windows: stdin and stdout as bytes, without the C runtime's text mode (which would add a carriage
// return to every line and stop at a Ctrl-Z). Each answer line goes out in one WriteFile; stdin
// is read on the main thread, which has nothing else to do until the input ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <array>
#include <cstdio>

#include "line_io.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::harness {

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(platform::windows::utf8_from_wide(wide[i]));
  LocalFree(wide);
  return out;
}

void prepare_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool write_stdout(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void read_input_lines(rt::Runtime&, const TakeLine& take) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LineSplitter lines(take);
  std::array<char, 65536> chunk;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      const DWORD err = GetLastError();
      // The writer closing its end of a pipe is the end of input.
      if (err != ERROR_BROKEN_PIPE)
        std::fprintf(stderr, "tovi-harness: reading stdin failed: error %lu\n", err);
      break;
    }
    if (n == 0) break;
    lines.feed(std::string_view(chunk.data(), n));
  }
  lines.finish();
}

}  // namespace tovi::harness
