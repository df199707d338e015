// The notification identity's portable parts: the desktop entry (text, escaping, written only when
// missing or different, failures as text) and the Windows conversions (UTF-16 with surrogate pairs,
// the registry's byte count, Win32 status as HRESULT).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "aumid/desktop_entry.hpp"
#include "aumid/windows_text.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tovi::aumid;
using tovi::test::TempDir;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DesktopEntry, CarriesTheDisplayNameProgramAndWindowClass) {
  EXPECT_EQ(desktop_entry_text("cn.quorbent.tovi", "禾朔短信助手", "/opt/tovi/tovi"),
            "[Desktop Entry]\nType=Application\nName=禾朔短信助手\nExec=/opt/tovi/tovi\nNoDisplay=true\n"
            "StartupWMClass=cn.quorbent.tovi\nX-GNOME-UsesNotifications=true\n");
}

TEST(DesktopEntry, NamesTheIconFileInTheUsersHicolorTheme) {
  fs::path icon = app_icon_path("/home/u/.local/share", "cn.quorbent.tovi");
  EXPECT_EQ(icon, fs::path("/home/u/.local/share/icons/hicolor/32x32/apps/cn.quorbent.tovi.png"));
  EXPECT_EQ(desktop_entry_text("cn.quorbent.tovi", "禾朔短信助手", "/opt/tovi/tovi", icon),
            "[Desktop Entry]\nType=Application\nName=禾朔短信助手\nExec=/opt/tovi/tovi\n"
            "Icon=/home/u/.local/share/icons/hicolor/32x32/apps/cn.quorbent.tovi.png\nNoDisplay=true\n"
            "StartupWMClass=cn.quorbent.tovi\nX-GNOME-UsesNotifications=true\n");
}

TEST(DesktopEntry, EscapesValuesAndQuotesTheProgram) {
  struct Case {
    const char* name;
    const char* program;
    const char* name_line;
    const char* exec_line;
  } cases[] = {
      {"a\nb\\c", "/x/tovi", "Name=a\\nb\\\\c", "Exec=/x/tovi"},
      {" lead", "/my apps/tovi", "Name=\\s lead", "Exec=\"/my apps/tovi\""},
      // Inside quotes `$` and `\` are escaped once for Exec, the backslash once more for the value.
      {"x", "/a$b/t\\v", "Name=x", "Exec=\"/a\\\\$b/t\\\\\\\\v\""},
      {"x", "/100%/tovi", "Name=x", "Exec=/100%%/tovi"},
  };
  for (const auto& c : cases) {
    std::string text = desktop_entry_text("id", c.name, c.program);
    EXPECT_NE(text.find(std::string("\n") + c.name_line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\n") + c.exec_line + "\n"), std::string::npos) << text;
  }
}

TEST(DesktopEntry, RefusesAnIdentifierThatIsNotAPlainFileName) {
  for (const char* id : {"", ".", "..", "../evil", "a/b", "a\\b"}) {
    auto path = desktop_entry_path("/apps", id);
    ASSERT_FALSE(path) << id;
    EXPECT_EQ(path.error(), std::string("invalid application identifier: ") + id);
  }
  EXPECT_EQ(*desktop_entry_path("/apps", "cn.quorbent.tovi"), fs::path("/apps/cn.quorbent.tovi.desktop"));
}

TEST(DesktopEntry, IsWrittenOnlyWhenMissingOrDifferent) {
  TempDir tmp;
  fs::path apps = tmp / "data" / "applications";  // made on the way
  fs::path file = apps / "cn.quorbent.tovi.desktop";

  auto first = ensure_desktop_entry(apps, "cn.quorbent.tovi", "禾朔短信助手", "/opt/tovi");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(*first);
  EXPECT_EQ(read(file), desktop_entry_text("cn.quorbent.tovi", "禾朔短信助手", "/opt/tovi"));

  // Unchanged: the file is left alone (a rewrite would put a new file, a new inode, in place).
  auto inode = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  };
  auto before = inode();
  auto same = ensure_desktop_entry(apps, "cn.quorbent.tovi", "禾朔短信助手", "/opt/tovi");
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(*same);
  EXPECT_EQ(inode(), before);

  // A moved program or a new name replaces the entry whole; no temporary file stays behind.
  auto moved = ensure_desktop_entry(apps, "cn.quorbent.tovi", "禾朔短信助手", "/usr/bin/tovi");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read(file), desktop_entry_text("cn.quorbent.tovi", "禾朔短信助手", "/usr/bin/tovi"));
  EXPECT_EQ(std::distance(fs::directory_iterator(apps), fs::directory_iterator()), 1);
}

TEST(DesktopEntry, AFolderThatCannotBeMadeIsAnOsError) {
  TempDir tmp;
  std::ofstream(tmp / "data") << "a file where the folder should be";
  auto written = ensure_desktop_entry(tmp / "data" / "applications", "cn.quorbent.tovi", "n", "/p");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory (os error 20)");
}

TEST(WindowsText, Utf16HasSurrogatePairsAndOneNulAndTheByteCountCountsEveryUnit) {
  struct Case {
    std::string utf8;
    std::u16string utf16;  // without the NUL
  } cases[] = {
      {"", u""},
      {"tovi", u"tovi"},
      {"禾朔短信助手", u"禾朔短信助手"},
      {"a\xF0\x9F\x98\x80"
       "b",
       u"a\xD83D\xDE00"
       u"b"},                                   // U+1F600: two units
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},    // U+10FFFF
      {"x\xFFy", u"x\xFFFDy"},                  // not UTF-8
      {"\xE6\xB3", u"\xFFFD"},                  // cut short
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    std::u16string got = to_utf16_nul(c.utf8);
    EXPECT_EQ(got, c.utf16 + u'\0');
    EXPECT_EQ(reg_sz_byte_count(got), 2 * (c.utf16.size() + 1));
  }
}

TEST(WindowsText, Win32StatusBecomesAnHresultOfTheWin32Facility) {
  EXPECT_EQ(hresult_from_win32(0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(5)), 0x80070005u);        // access denied
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x12345)), 0x80072345u);  // low 16 bits
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x80004005u)), 0x80004005u);
  EXPECT_EQ(describe_hresult(static_cast<std::int32_t>(0x80070005u), "Access is denied.\r\n"),
            "HRESULT(0x80070005): Access is denied.");
}

}  // namespace
