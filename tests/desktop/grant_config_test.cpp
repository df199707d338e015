// The build-time configuration as the client assembles it, and the window grant's command check.
#include <gtest/gtest.h>

#include "desktop/config.hpp"
#include "desktop/glob.hpp"
#include "desktop/grant.hpp"
#include "tovi/app_config.hpp"
#include "tovi/build_info.hpp"

namespace tovi::test {
// Test asset table the configuration is built from; assemble() and the failure test both pass it
// through AssetTable.
extern const desktop::AssetTableData fixture_assets;
}
namespace tovi::generated {
extern const unsigned char default_window_icon[4096];
}

namespace {

using namespace tovi::desktop;

// Builds the configuration from the fixture assets, the app and grant JSON texts and the generated
// icon; when assembly fails, the EXPECT prints the error text before the value is taken.
GeneratedConfig assemble() {
  auto config = assemble_configuration(AssetTable(tovi::test::fixture_assets),
                                       {tovi::app_config::app_config_json, tovi::app_config::grant_json,
                                        tovi::generated::default_window_icon});
  EXPECT_TRUE(config) << (config ? "" : config.error());
  return std::move(*config);
}

TEST(Configuration, CarriesTheProductIdentityAndTheOneWindow) {
  GeneratedConfig c = assemble();
  EXPECT_EQ(c.product_name, "禾朔短信助手");
  // The name is compared as UTF-8 bytes: its six characters take three bytes each, so 18.
  EXPECT_EQ(c.product_name.size(), 18u);
  EXPECT_EQ(c.identifier, "cn.quorbent.tovi");
  EXPECT_EQ(c.version.to_string(), "0.1.6");
  EXPECT_EQ(c.version.to_string(), tovi::build_info::version);  // one source for both
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, c.product_name);
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.create && w.visible && w.focus && w.resizable && w.decorations);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(c.csp);
  EXPECT_EQ(c.package.name, c.product_name);
  EXPECT_EQ(c.package.authors, std::vector<std::string>{"you"});
  EXPECT_EQ(c.package.build_package_name, "tovi");
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Only the scheme and the end of the path are fixed; the host between them is not checked.
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/releases/tovi/latest.json"));
  EXPECT_EQ(c.assets.size(), 11u);
}

TEST(Configuration, DefaultIconIsTheIcosFirst32x32Image) {
  GeneratedConfig c = assemble();
  // Checked first because the reads below index the pixel buffer directly.
  ASSERT_NE(c.default_icon.rgba, nullptr);
  // Corners are transparent, the middle of the tile is opaque.
  EXPECT_EQ(c.default_icon.rgba[3], 0);
  // Pixels are four bytes (red, green, blue, alpha) laid out row by row across 32 columns. So the
  // alpha of row 16, column 2 sits at (16 * 32 + 2) * 4 + 3 = 2059, and index 3 is the alpha of
  // the top-left pixel.
  EXPECT_EQ(c.default_icon.rgba[(16 * 32 + 2) * 4 + 3], 255);
}

TEST(Configuration, BadTextsFailWithAReason) {
  // The version has only two parts, so assembly stops and the error quotes the text as given; the
  // icon source is null here.
  ConfigSources bad{R"({"version":"0.1","identifier":"x","app":{"windows":[],"security":{"csp":null}}})",
                    tovi::app_config::grant_json, nullptr};
  auto r = assemble_configuration(AssetTable(tovi::test::fixture_assets), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid version \"0.1\"");
  // Text that is not complete JSON fails as well; only the failure is checked here, not its
  // message.
  ConfigSources broken{"{", tovi::app_config::grant_json, nullptr};
  EXPECT_FALSE(assemble_configuration(AssetTable(tovi::test::fixture_assets), broken));
}

TEST(Semver, ComparesSemantically) {
  auto v = [](const char* s) { return *Semver::parse(s); };
  // Parts compare as numbers, so 6 < 10 even though "6" sorts after "10" as text; a pre-release
  // sorts before its release.
  EXPECT_TRUE(v("0.1.6") < v("0.1.10"));
  EXPECT_FALSE(v("0.1.6") < v("0.1.6"));
  EXPECT_TRUE(v("0.1.6-beta") < v("0.1.6"));
  EXPECT_TRUE(v("1.0.0") < v("1.0.0+build"));  // build metadata orders last
  // Refused: an empty text, too few parts, a non-numeric part, a leading zero, an empty
  // pre-release after the hyphen and a leading hyphen.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "-1.2.3"})
    EXPECT_FALSE(Semver::parse(bad)) << bad;
}

TEST(Glob, MatchesStarsAndQuestionMarks) {
  // Matching covers the whole string and is case-sensitive; a star spans any run, slashes and
  // question marks included, and a question mark takes exactly one character.
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "Main"));
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a/b?c"));
  EXPECT_FALSE(glob_match("https://*", "http://example.com"));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_TRUE(glob_match("a?c", "abc"));
  EXPECT_FALSE(glob_match("a?c", "ac"));
}

TEST(Grant, HoldsTheNinetyNineCommands) {
  GeneratedConfig c = assemble();
  // The three secret commands are the remembered-password store's own entries.
  EXPECT_EQ(c.grant.command_count(), 99u + 3u);
}

TEST(Grant, ChecksOriginWindowAndCommand) {
  const WindowGrant& g = assemble().grant;
  // Case.origin is a std::string so the local constant and literal origins fit one field.
  const std::string local(kLocalOrigin);
  struct Case {
    const char* command;
    std::string origin;
    const char* window;
    bool allowed;
  };
  // Plugin commands are checked against origin, window and the grant's lists. App commands such as
  // sms_login pass from any window but only from the local origin. The channel fetch passes even
  // from a window the grant does not name. An empty plugin name or a missing separator is refused.
  const Case cases[] = {
      {"plugin:window|is_maximized", local, "main", true},
      {"plugin:window|internal_toggle_maximize", local, "main", true},
      {"plugin:window|set_title", local, "main", false},
      {"plugin:window|close", local, "main", false},
      {"plugin:window|hide", local, "main", false},
      {"plugin:window|minimize", local, "main", false},
      {"plugin:process|restart", local, "main", true},
      {"plugin:process|exit", local, "main", false},
      {"plugin:notification|notify", local, "main", false},
      {"plugin:notification|is_permission_granted", local, "main", false},
      {"plugin:opener|open_url", local, "main", true},
      {"plugin:app|version", local, "main", true},
      {"plugin:event|listen", local, "main", true},
      {"plugin:updater|download_and_install", local, "main", true},
      {"plugin:app|version", local, "other", false},
      {"plugin:app|version", "https://example.com", "main", false},
      {"plugin:app|version", "null", "main", false},
      {"plugin:__channel|fetch", local, "other", true},
      {"plugin:|version", local, "main", false},
      {"plugin:nothing", local, "main", false},
      {"sms_login", local, "main", true},
      {"sms_login", local, "other", true},
      {"sms_login", "https://example.com", "main", false},
      {"no_such_command", local, "main", true},  // passes the check; the handler says "not found"
  };
  for (const auto& c : cases) {
    auto refused = check_command(g, c.command, c.origin, c.window);
    // check_command returns a refusal text, so an empty optional means the command is allowed.
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.command << " " << c.origin << " " << c.window;
    if (refused) {
      // Every refusal has the same form, naming the command exactly as it was asked for.
      EXPECT_EQ(*refused, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(Grant, OpenerScopeAllowsTheFourUrlPatternsOnly) {
  const WindowGrant& g = assemble().grant;
  // Four patterns pass. The match is case-sensitive, so an upper-case scheme is refused, as are
  // file, javascript, ftp and the tovi scheme of the local origin.
  for (const char* ok :
       {"mailto:someone@example.com", "tel:+8610000", "http://example.com", "https://example.com/x"}) {
    EXPECT_TRUE(g.url_allowed(ok)) << ok;
  }
  for (const char* no :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://EXAMPLE.COM", "tovi://localhost/"}) {
    EXPECT_FALSE(g.url_allowed(no)) << no;
  }
}

}  // namespace
