// Which entries of the temporary folder a start takes back after an update: by name and attributes,
// never through a link.
#include <gtest/gtest.h>

#include "platform/left_over_release.hpp"

namespace {

using namespace tovi::platform;

constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kReadOnly = 0x1;

TEST(LeftOverRelease, FoldersOfTheTemporaryFolder) {
  struct Case {
    const char* name;
    std::uint32_t attributes;
    bool taken;
  };
  const Case cases[] = {
      {"tovi-update-0badf00d", kAttributeDirectory, true},
      {"tovi-update-0badf00d", kAttributeDirectory | kReadOnly, true},
      // A junction or a directory link made under that name leads elsewhere.
      {"tovi-update-0badf00d", kAttributeDirectory | kAttributeReparsePoint, false},
      {"tovi-update-notes.txt", kArchive, false},
      {"tovi-update-link", kArchive | kAttributeReparsePoint, false},
      {"other", kAttributeDirectory, false},
      {"tovi-updat", kAttributeDirectory, false},
      {"xtovi-update-0badf00d", kAttributeDirectory, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_left_over_release_folder(c.name, c.attributes), c.taken) << c.name << " " << c.attributes;
  }
}

TEST(LeftOverRelease, EntriesOfSuchAFolder) {
  struct Case {
    std::uint32_t attributes;
    bool taken;
  };
  const Case cases[] = {
      {kArchive, true},
      {kReadOnly, true},
      {0, true},
      {kArchive | kAttributeReparsePoint, false},
      {kAttributeDirectory, false},
      {kAttributeDirectory | kAttributeReparsePoint, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_left_over_release_file(c.attributes), c.taken) << c.attributes;
}

}  // namespace
