// The product's installer as a user meets it, run silently: what it puts where, what it tells
// Windows about itself, and that its uninstaller takes all of it away again.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <winver.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "end_programs.hpp"
#include "installer_build.hpp"
#include "windows/installer/installer_support.hpp"

namespace tovi::test::installer {
namespace {

class ProductInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(remove_every_trace());
    ASSERT_EQ(run_installer(installer, L"/S"), 0u);
  }
  void TearDown() override { remove_every_trace(); }

  Product built = product();
  fs::path installer = built.installer;
  std::vector<fs::path> packed = built.files;
};

TEST_F(ProductInstaller, PutsThePackedFilesAndItsUninstallerIntoTheUsersLocalProgramsFolder) {
  expect_installed_files(packed);
  // Only an update asks for the client to be started.
  auto ended = setup::end_programs_in(install_folder());
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0) << "the installer started a program without being asked to";
}

TEST_F(ProductInstaller, ListsItselfAmongTheUsersInstalledPrograms) {
  const std::wstring folder = install_folder().native();
  const std::wstring uninstaller = L"\"" + folder + L"\\uninstall.exe\"";
  const struct {
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {L"DisplayName", L"禾朔短信助手"},
      {L"DisplayVersion", wide(build::kVersion)},
      {L"Publisher", L"quorbent"},
      {L"DisplayIcon", folder + L"\\tovi.exe"},
      {L"InstallLocation", folder},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S"},
  };
  for (const auto& s : strings) {
    EXPECT_EQ(read_string(kUninstallKey, s.name), s.value) << fs::path(s.name);
  }
  EXPECT_EQ(read_dword(kUninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(read_dword(kUninstallKey, L"NoRepair"), 1u);
  std::uintmax_t bytes = 0;
  for (const auto& name : names_in(install_folder())) bytes += fs::file_size(install_folder() / name);
  EXPECT_EQ(read_dword(kUninstallKey, L"EstimatedSize"), static_cast<DWORD>(bytes / 1024))
      << bytes << " bytes";
  EXPECT_EQ(value_count(kUninstallKey), std::size(strings) + 3);
}

TEST_F(ProductInstaller, PutsAShortcutToTheProgramCarryingTheApplicationIdIntoTheStartMenu) {
  ShortcutContent link = read_shortcut(shortcut());
  ASSERT_EQ(link.load, S_OK) << shortcut();
  EXPECT_EQ(link.target, install_folder() / L"tovi.exe");
  EXPECT_EQ(link.working_folder, install_folder());
  if (link.app_id_read == E_NOTIMPL) {
    GTEST_SKIP() << "Wine's shell links have no property store (GetValue answers E_NOTIMPL, and SetValue "
                    "keeps nothing), so the shortcut's AppUserModelID cannot be read back here";
  }
  ASSERT_EQ(link.app_id_read, S_OK);
  EXPECT_EQ(link.app_id, L"cn.quorbent.tovi");
}

TEST_F(ProductInstaller, SilentUninstallLeavesNoFileShortcutOrEntry) {
  ASSERT_NO_FATAL_FAILURE(register_app_id_as_the_client_does());

  auto quiet = read_string(kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  EXPECT_EQ(run(*quiet, /*whole_tree=*/true), 0u);

  expect_no_trace();
}

// What a program file says about how it was built, read from its PE headers: the names of its
// sections and of the functions it imports.
struct ProgramImage {
  std::set<std::string> sections;
  std::set<std::string> imports;
};

ProgramImage read_image(const std::string& file) {
  ProgramImage image;
  auto at = [&](std::size_t offset, std::size_t size) {
    return offset + size <= file.size() ? file.data() + offset : nullptr;
  };
  auto u16 = [&](std::size_t o) {
    std::uint16_t v = 0;
    if (auto p = at(o, 2)) std::memcpy(&v, p, 2);
    return v;
  };
  auto u32 = [&](std::size_t o) {
    std::uint32_t v = 0;
    if (auto p = at(o, 4)) std::memcpy(&v, p, 4);
    return v;
  };
  auto u64 = [&](std::size_t o) {
    std::uint64_t v = 0;
    if (auto p = at(o, 8)) std::memcpy(&v, p, 8);
    return v;
  };
  auto text = [&](std::size_t o) {
    std::string out;
    while (o < file.size() && file[o] != '\0') out += file[o++];
    return out;
  };
  const std::size_t pe = u32(0x3c);
  if (u32(pe) != 0x00004550) return image;  // "PE\0\0"
  const std::size_t coff = pe + 4;
  const unsigned section_count = u16(coff + 2);
  const std::size_t strings = u32(coff + 8) + std::size_t(u32(coff + 12)) * 18;
  const std::size_t optional = coff + 20;
  const std::size_t first_section = optional + u16(coff + 16);
  struct Section {
    std::uint32_t rva, size, raw;
  };
  std::vector<Section> sections;
  for (unsigned i = 0; i < section_count; ++i) {
    const std::size_t h = first_section + i * 40;
    std::string name(at(h, 8) ? at(h, 8) : "", at(h, 8) ? strnlen(at(h, 8), 8) : 0);
    // A long name: "/N", N the offset into the string table after the symbols.
    if (!name.empty() && name[0] == '/') name = text(strings + std::stoul(name.substr(1)));
    image.sections.insert(name);
    sections.push_back({u32(h + 12), u32(h + 8), u32(h + 20)});
  }
  auto offset_of = [&](std::uint32_t rva) -> std::size_t {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.raw + (rva - s.rva);
    }
    return file.size();
  };
  // PE32+: the import table is data directory 1, after 112 bytes of the optional header.
  const std::uint32_t imports = u32(optional + 112 + 8);
  for (std::size_t d = offset_of(imports); u32(d + 12) != 0; d += 20) {
    std::uint32_t thunks = u32(d) != 0 ? u32(d) : u32(d + 16);
    for (std::size_t t = offset_of(thunks); u64(t) != 0; t += 8) {
      if (u64(t) >> 63) continue;  // by ordinal
      image.imports.insert(text(offset_of(static_cast<std::uint32_t>(u64(t))) + 2));
    }
  }
  return image;
}

bool has_resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return FindResourceW(module, name, type) != nullptr;
}

// The installer users get (the windows-release preset's): an optimised program, with its resources,
// and the web view's loader beside it.
class ReleaseBuild : public ProductInstaller {};

TEST_F(ReleaseBuild, InstallsAnOptimisedProgramWithItsResourcesAndTheLoaderBesideIt) {
  expect_installed_files(packed);
  const fs::path program = install_folder() / L"tovi.exe";
  EXPECT_TRUE(fs::exists(install_folder() / L"WebView2Loader.dll"));

  ProgramImage image = read_image(read_file(program));
  ASSERT_TRUE(image.sections.contains(".text")) << "not a program file: " << program;
  for (const std::string& name : image.sections) EXPECT_FALSE(name.starts_with(".debug")) << name;
  // assert() in a build without NDEBUG calls the C runtime's reporter: _wassert from this program's
  // own code (built for UNICODE). _assert is imported by the toolchain's libstdc++ (its
  // floating-point formatting); scripts/windows-deps checks the C libraries it builds.
  EXPECT_FALSE(image.imports.contains("_wassert"));
  EXPECT_TRUE(image.imports.contains("CreateCoreWebView2EnvironmentWithOptions"));

  DWORD ignored = 0;
  std::vector<unsigned char> block(GetFileVersionInfoSizeW(program.c_str(), &ignored));
  ASSERT_FALSE(block.empty()) << "no version information";
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u) << "the version information marks a debug build";

  HMODULE module =
      LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(has_resource(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON));
  EXPECT_TRUE(has_resource(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST));
  FreeLibrary(module);
}

}  // namespace
}  // namespace tovi::test::installer
