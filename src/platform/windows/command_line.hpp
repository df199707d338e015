// A command line that the started program's runtime splits back into exactly the given arguments
// (CommandLineToArgvW's rules: quotes around an argument with blanks or quotes, backslashes before
// a quote doubled).
#pragma once

#include <string>
#include <vector>

namespace tovi::platform::windows {

std::wstring quote_argument(const std::wstring& arg);
std::wstring command_line(const std::vector<std::wstring>& args);

}  // namespace tovi::platform::windows
