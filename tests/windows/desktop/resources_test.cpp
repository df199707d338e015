// The executable's resources, read back from tovi.exe beside this test program, and from the test
// program itself (which carries the same resource object), through the system's own version and
// resource functions.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <winver.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A null module gives this program's own path. n is the number of characters written, not counting
// the terminator.
std::wstring module_path() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

// tovi.exe, built beside this program.
std::wstring client_path() {
  std::wstring own = module_path();
  // Everything up to and including the last backslash or slash is kept as the folder. With no
  // separator, npos + 1 wraps to 0 and the result is just tovi.exe.
  return own.substr(0, own.find_last_of(L"\\/") + 1) + L"tovi.exe";
}

// Both programs that carry the resources: the client, and this one.
std::vector<std::wstring> programs() { return {client_path(), module_path()}; }

// The size is queried first to allocate the buffer. A zero size or a failed read leaves an empty
// block, which the test reports as missing version information.
std::vector<unsigned char> version_block(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// The block key 080404b0 is language 0x0804 and code page 0x04b0, which is 1200: the translation
// the test checks. len counts characters and may include terminating NULs, which are trimmed.
std::wstring version_string(std::vector<unsigned char>& block, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  void* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &len) || value == nullptr) return L"<absent>";
  std::wstring text(static_cast<const wchar_t*>(value), len);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring widen(const char* utf8) {
  // With -1 as the length, the input is read up to its NUL, and the first call returns the size
  // including that NUL. The second call fills the buffer, and pop_back drops the NUL.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  out.pop_back();
  return out;
}

// The build's version "a.b.c" as the fixed information holds it: a.b.c.0 in two DWORDs.
std::pair<DWORD, DWORD> version_words() {
  // For "1.2.3", the MS word is MAKELONG(2, 1) = 0x00010002 and the LS word is MAKELONG(0, 3) =
  // 0x00030000; the first number of each pair goes in the high half.
  unsigned a = 0, b = 0, c = 0;
  EXPECT_EQ(std::sscanf(TOVI_VERSION, "%u.%u.%u", &a, &b, &c), 3);
  return {MAKELONG(b, a), MAKELONG(0, c)};
}

// Both programs must carry the same information. The fixed part is checked against TOVI_VERSION,
// the application file type and the debug flag, and the strings against the product name and
// version.
TEST(Resources, VersionInformationNamesTheProduct) {
  for (const std::wstring& program : programs()) {
    SCOPED_TRACE(testing::Message() << "in " << std::string(program.begin(), program.end()));
    std::vector<unsigned char> block = version_block(program);
    ASSERT_FALSE(block.empty()) << "no version information, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    auto [ms, ls] = version_words();
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
#ifdef NDEBUG
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
#else
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, static_cast<DWORD>(VS_FF_DEBUG));
#endif

    // One translation entry is two WORDs, so a length of 4 bytes means exactly one language and
    // code page pair.
    struct {
      WORD language, code_page;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation->language, 0x0804);
    EXPECT_EQ(translation->code_page, 1200);

    EXPECT_EQ(version_string(block, L"ProductName"), L"禾朔短信助手");
    EXPECT_EQ(version_string(block, L"FileDescription"), L"禾朔短信助手");
    EXPECT_EQ(version_string(block, L"CompanyName"), L"quorbent");
    EXPECT_EQ(version_string(block, L"FileVersion"), widen(TOVI_VERSION));
    EXPECT_EQ(version_string(block, L"ProductVersion"), widen(TOVI_VERSION));
  }
}

#pragma pack(push, 2)
// Packing to 2 makes these structures match the 14-byte entries and 6-byte header of a group icon
// resource. With natural alignment, the entry would be padded to 16 bytes.
struct GroupIconEntry {
  BYTE width, height, color_count, reserved;
  WORD planes, bit_count;
  DWORD bytes_in_res;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

// Returns the resource bytes in place, or an empty view when the resource is missing or cannot be
// locked. The view stays valid while the module stays loaded.
std::string_view resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  auto* data = static_cast<const char*>(LockResource(loaded));
  return data == nullptr ? std::string_view() : std::string_view(data, SizeofResource(module, found));
}

// The client's resources without running it.
HMODULE client_module() {
  // The client is loaded once, as a data file and image resource, so its resources can be read
  // without any of its code running. The static handle serves every test, and the tests check it
  // for null.
  static HMODULE module = LoadLibraryExW(client_path().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  return module;
}

// Width, height and bits per pixel of one icon image: a BITMAPINFOHEADER (its height counts the
// mask too) or a PNG, whose colour type 6 with 8-bit samples is 32 bits a pixel.
struct ImageShape {
  unsigned width = 0, height = 0, bits = 0;
  bool operator==(const ImageShape&) const = default;
};
// be32 reads a big-endian 32-bit value. After the 8-byte PNG signature and the IHDR chunk's length
// and type, width and height sit at offsets 16 and 20, and bit depth and colour type at 24 and 25,
// hence the 26-byte minimum.
ImageShape image_shape(std::string_view image) {
  auto be32 = [&](std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(image[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  };
  if (image.size() >= 26 && image.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    unsigned depth = static_cast<unsigned char>(image[24]), colour = static_cast<unsigned char>(image[25]);
    // Colour type 6 has four samples a pixel, so 8-bit samples give 32; any other colour type
    // yields 0 and fails the comparison.
    return {be32(16), be32(20), colour == 6 ? depth * 4 : 0};
  }
  if (image.size() < sizeof(BITMAPINFOHEADER)) return {};
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof header);
  // The height covers the colour image and the mask stacked together, so a 48 by 48 image reports
  // 96, which is halved here.
  return {static_cast<unsigned>(header.biWidth), static_cast<unsigned>(header.biHeight / 2),
          header.biBitCount};
}

// Type 1 in the group header marks icons. Each entry names the RT_ICON resource of one image, and
// that image is checked against the entry's byte count and against its own header. Both programs
// must hold the sizes in the order 32, 16, 24, 48, 64, 256.
TEST(Resources, IconGroupHoldsSixThirtyTwoBitImagesInOrder) {
  ASSERT_NE(client_module(), nullptr) << "tovi.exe cannot be read, error " << GetLastError();
  for (HMODULE module : {client_module(), HMODULE(nullptr)}) {
    SCOPED_TRACE(module == nullptr ? "in this program" : "in tovi.exe");
    std::string_view group = resource(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 6);
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + 6 * sizeof(GroupIconEntry));

    const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
      GroupIconEntry e;
      std::memcpy(&e, group.data() + sizeof header + i * sizeof e, sizeof e);
      unsigned size = sizes[i];
      EXPECT_EQ(e.width, size % 256) << i;  // 0 stands for 256
      EXPECT_EQ(e.height, size % 256) << i;
      EXPECT_EQ(e.planes, 1) << i;
      EXPECT_EQ(e.bit_count, 32) << i;
      std::string_view image = resource(module, MAKEINTRESOURCEW(e.id), RT_ICON);
      EXPECT_EQ(image.size(), e.bytes_in_res) << i;
      EXPECT_EQ(image_shape(image), (ImageShape{size, size, 32})) << "image " << i << " of " << size;
    }
  }
}

// The colour bitmap of each loaded icon must have the requested width and height. GetIconInfo
// creates both the colour and mask bitmaps, so both are deleted along with the icon.
TEST(Resources, SystemLoadsTheIconAtEverySize) {
  for (int size : {16, 24, 32, 48, 64, 256}) {
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, 0);
    ASSERT_NE(icon, nullptr) << size << ": error " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
    BITMAP colour{};
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
  }
}

// The manifest is searched as plain bytes for fixed fragments, so any change of spacing or
// attribute order within a fragment fails the check.
TEST(Resources, ManifestAsksForCommonControlsSixAndPerMonitorDpi) {
  ASSERT_NE(client_module(), nullptr) << "tovi.exe cannot be read, error " << GetLastError();
  for (HMODULE module : {client_module(), HMODULE(nullptr)}) {
    SCOPED_TRACE(module == nullptr ? "in this program" : "in tovi.exe");
    std::string_view manifest = resource(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    for (
        std::string_view part :
        {R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
         R"(publicKeyToken="6595b64144ccf1df")",
         R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)",
         R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)"}) {
      EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
    }
  }
}

// The manifest takes effect: the loader binds this program to the side-by-side assembly of the
// common controls 6 (Wine's copy reports 5.81 from DllGetVersion, so the assembly's folder is what
// tells).
TEST(Resources, CommonControlsSixAreLoaded) {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring folder(path, n);
  // The path is lower-cased before searching, so the folder names match whatever case the system
  // reports.
  CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  EXPECT_NE(folder.find(L"\\winsxs\\"), std::wstring::npos);
  EXPECT_NE(folder.find(L"_microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos);
}

}  // namespace
