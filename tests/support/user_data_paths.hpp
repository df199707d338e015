// Relative paths under the user data folder, the same on every system: which are let in and the
// components they come to, and which are refused. Both separators count everywhere.
#pragma once

#include <string_view>
#include <vector>

namespace tovi::test {

struct AcceptedUserDataPath {
  std::string_view rel;
  std::vector<std::string_view> components;  // empty: the folder itself
};

inline const std::vector<AcceptedUserDataPath> kAcceptedUserDataPaths = {
    {"", {}},
    {".", {}},
    {"./", {}},
    {".\\", {}},
    {"logs", {"logs"}},
    {"a/b", {"a", "b"}},
    {"a\\b", {"a", "b"}},
    {"a//b", {"a", "b"}},
    {"a\\\\b", {"a", "b"}},
    {"a/b/", {"a", "b"}},
    {"a\\b\\", {"a", "b"}},
    {"./a/b", {"a", "b"}},
    {".\\a\\b", {"a", "b"}},
    {"a/./b", {"a", "b"}},
    {"a/.\\b/.", {"a", "b"}},
    {"a/b..c", {"a", "b..c"}},
    {"...", {"..."}},
    {"日志\\2025", {"日志", "2025"}},
};

// "..", a leading separator, and drive, UNC, verbatim and device prefixes.
inline const std::vector<std::string_view> kRefusedUserDataPaths = {
    "..",
    "../x",
    "a/../b",
    "a\\..\\b",
    "a/..",
    "./..",
    ".\\..",
    "/",
    "\\",
    "/x",
    "\\x",
    "//x",
    "C:",
    "C:x",
    "C:\\x",
    "c:/x",
    "\\\\server\\share\\x",
    "//server/share/x",
    "\\\\?\\C:\\x",
    "\\\\?\\UNC\\server\\share",
    "\\\\.\\COM1",
    "//./pipe/x",
};

}  // namespace tovi::test
