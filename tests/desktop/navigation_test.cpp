// The one rule for what the web view may navigate to, for both engines' local origins. Built for
// Linux and run under Wine as well.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/navigation.hpp"
#include "desktop/web_process_guard.hpp"

namespace {

using namespace tovi::desktop;
using Cause = NavigationCause;
using Verdict = NavigationVerdict;

WindowGrant opener_grant() {
  auto grant = WindowGrant::parse(nlohmann::json::parse(R"({
    "origin": "local", "windows": ["main"], "allow": {"opener": ["open_url"]}, "deny": {},
    "scopes": {"opener": {"allow": ["mailto:*", "tel:*", "http://*", "https://*"],
                          "deny": ["https://blocked.example/*"]}}})"));
  EXPECT_TRUE(grant.has_value());
  return *grant;
}

TEST(Navigation, LocalOriginUris) {
  struct Case {
    const char* uri;
    bool scheme_origin;  // tovi://localhost
    bool http_origin;    // http://tovi.localhost
  };
  const Case cases[] = {
      {"tovi://localhost/index.html", true, false},
      {"tovi://localhost", true, false},
      {"TOVI://LocalHost/#/sms", true, false},
      {"tovi://localhost:/x", true, false},
      {"tovi://localhost:80/x", false, false},
      {"tovi://other/index.html", false, false},
      {"tovi://localhost.example.com/", false, false},
      {"tovi://user@localhost/", false, false},
      {"tovi://localhost@evil.example/", false, false},
      {"tovi:", false, false},
      {"tovi:/index.html", false, false},
      {"http://tovi.localhost/index.html", false, true},
      {"http://tovi.localhost:80/", false, true},
      {"http://tovi.localhost:8080/", false, false},
      {"https://tovi.localhost/", false, false},
      // A backslash ends the host of an http address, as browsers read it.
      {"http://tovi.localhost\\@evil.example/", false, true},
      {"http://evil.example/tovi.localhost", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_origin_uri(c.uri, kSchemeLocalOrigin), c.scheme_origin) << c.uri;
    EXPECT_EQ(is_local_origin_uri(c.uri, kHttpLocalOrigin), c.http_origin) << c.uri;
  }
}

TEST(Navigation, OnlyTheLocalOriginEverShowsAndClickedOutwardLinksGoToTheSystem) {
  WindowGrant grant = opener_grant();
  struct Case {
    const char* what;
    NavigationRequest request;
    Verdict verdict;
  };
  const Case cases[] = {
      {"start page",
       {"tovi://localhost/index.html", Cause::Other, FrameKind::Top, false, false, true},
       Verdict::Allow},
      {"route of the page", {"tovi://localhost/#/tel", Cause::Other}, Verdict::Allow},
      {"reload", {"tovi://localhost/index.html", Cause::Reload}, Verdict::Allow},
      {"local frame", {"tovi://localhost/frame.html", Cause::Other, FrameKind::Child}, Verdict::Allow},
      {"blank frame", {"about:blank", Cause::Other, FrameKind::Child}, Verdict::Allow},
      {"srcdoc frame, frame unknown", {"about:srcdoc", Cause::Other, FrameKind::Unknown}, Verdict::Allow},
      {"tel link clicked",
       {"tel:4008001234", Cause::LinkClick, FrameKind::Top, false, true},
       Verdict::OpenWithSystem},
      {"mailto link clicked",
       {"mailto:support@example.com", Cause::LinkClick, FrameKind::Top, false, true},
       Verdict::OpenWithSystem},
      {"https link clicked",
       {"https://example.com/a", Cause::LinkClick, FrameKind::Unknown, false, true},
       Verdict::OpenWithSystem},
      {"link to a new window clicked",
       {"https://example.com/", Cause::LinkClick, FrameKind::Top, true, true},
       Verdict::OpenWithSystem},
      // Refused: what the page starts by itself, or what lies outside the opener's scope.
      {"link without a gesture",
       {"https://example.com/", Cause::LinkClick, FrameKind::Top, false, false},
       Verdict::Refuse},
      {"link denied by the scope",
       {"https://blocked.example/x", Cause::LinkClick, FrameKind::Top, false, true},
       Verdict::Refuse},
      {"file link", {"file:///etc/passwd", Cause::LinkClick, FrameKind::Top, false, true}, Verdict::Refuse},
      {"javascript-free data link",
       {"data:text/html,hi", Cause::LinkClick, FrameKind::Top, false, true},
       Verdict::Refuse},
      {"link clicked in a frame",
       {"https://example.com/", Cause::LinkClick, FrameKind::Child, false, true},
       Verdict::Refuse},
      {"form post",
       {"https://example.com/post", Cause::FormSubmit, FrameKind::Top, false, true},
       Verdict::Refuse},
      {"location change", {"https://example.com/", Cause::Other}, Verdict::Refuse},
      {"location change in a click",
       {"https://example.com/", Cause::Other, FrameKind::Top, false, true},
       Verdict::Refuse},
      {"meta refresh to tel", {"tel:1", Cause::Other}, Verdict::Refuse},
      {"history", {"https://example.com/", Cause::BackForward}, Verdict::Refuse},
      {"top blank", {"about:blank", Cause::Other, FrameKind::Top}, Verdict::Refuse},
      {"frame of another origin", {"https://example.com/", Cause::Other, FrameKind::Child}, Verdict::Refuse},
      {"embedder's frame load",
       {"https://example.com/", Cause::Other, FrameKind::Child, false, false, true},
       Verdict::Refuse},
      {"new window by script", {"https://example.com/", Cause::Other, FrameKind::Top, true}, Verdict::Refuse},
      {"new local window",
       {"tovi://localhost/index.html", Cause::Other, FrameKind::Top, true},
       Verdict::Refuse},
      {"look-alike host", {"tovi://localhost.evil.example/", Cause::Other}, Verdict::Refuse},
      // The embedder's own loads (WebDriver's, in a build with automation).
      {"embedder's load",
       {"http://127.0.0.1:9/remote.html", Cause::Other, FrameKind::Top, false, false, true},
       Verdict::Allow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.request, kSchemeLocalOrigin, grant), c.verdict) << c.what;
  }
  // The same rule over WebView2's origin.
  EXPECT_EQ(decide_navigation({"http://tovi.localhost/index.html"}, kHttpLocalOrigin, grant), Verdict::Allow);
  EXPECT_EQ(decide_navigation({"tovi://localhost/index.html"}, kHttpLocalOrigin, grant), Verdict::Refuse);
  EXPECT_EQ(decide_navigation({"http://tovi.localhost:81/"}, kHttpLocalOrigin, grant), Verdict::Refuse);
}

}  // namespace

namespace {

using tovi::desktop::WebProcessGuard;

TEST(WebProcessGuard, TheThirdDeathWithinAMinuteIsFatal) {
  using namespace std::chrono_literals;
  WebProcessGuard guard;
  auto t0 = WebProcessGuard::Clock::time_point{} + 1h;
  EXPECT_TRUE(guard.may_reload(t0));
  EXPECT_TRUE(guard.may_reload(t0 + 30s));
  EXPECT_FALSE(guard.may_reload(t0 + 59s));

  // Deaths a minute apart never add up, however many.
  WebProcessGuard spaced;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spaced.may_reload(t0 + i * 31s)) << i;
  // Two close together after a quiet spell are still allowed; a third right after is not.
  WebProcessGuard burst;
  EXPECT_TRUE(burst.may_reload(t0));
  EXPECT_TRUE(burst.may_reload(t0 + 60s));
  EXPECT_TRUE(burst.may_reload(t0 + 61s));
  EXPECT_FALSE(burst.may_reload(t0 + 62s));
}

}  // namespace

namespace {

using namespace tovi::desktop;

TEST(Navigation, RequestPathsOfTheSchemeOrigin) {
  const std::string long_path = "/" + std::string(100000, 'a');
  const std::string long_uri = "tovi://localhost" + long_path + "?q";
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"tovi:", std::nullopt},
      {"tovi:/", std::nullopt},
      {"tovi://", std::nullopt},
      {"tovi:///index.html", std::nullopt},
      {"tovi:index.html", std::nullopt},
      {"tovi://other/index.html", std::nullopt},
      {"tovi://localhost", ""},
      {"tovi://localhost/", "/"},
      {"tovi://localhost?x=/a", ""},
      {"tovi://localhost/assets/app.js?v=1#top", "/assets/app.js"},
      {"tovi://localhost/%2e%2e/%2E%2E/etc/passwd", "/%2e%2e/%2E%2E/etc/passwd"},
      {"tovi://localhost/%E4%B8%AD.html", "/%E4%B8%AD.html"},
      {long_uri, long_path},
  };
  for (const auto& c : cases) {
    auto path = local_origin_request_path(c.uri, kSchemeLocalOrigin);
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.uri.substr(0, 40);
    if (path) {
      EXPECT_EQ(std::string(*path), *c.path) << c.uri.substr(0, 40);
    }
  }
}

}  // namespace
