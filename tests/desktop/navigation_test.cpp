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

// Grant for the main window from the local origin that allows the opener's open_url with four URL
// patterns and denies one host; the opener scope decides which clicked links go to the system.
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
    // Each URI is tried against both origins, so one engine's local address is never local for the
    // other.
    EXPECT_EQ(is_local_origin_uri(c.uri, kSchemeLocalOrigin), c.scheme_origin) << c.uri;
    EXPECT_EQ(is_local_origin_uri(c.uri, kHttpLocalOrigin), c.http_origin) << c.uri;
  }
}

// What WebKitGTK's back end asks: its engine never says which frame navigates, so every request
// comes with FrameKind::Unknown.
NavigationRequest webkit(const char* uri, Cause cause = Cause::Other, bool gesture = false,
                         bool new_window = false) {
  NavigationRequest r{uri, cause, FrameKind::Unknown};
  r.user_gesture = gesture;
  r.new_window = new_window;
  return r;
}

// What WebView2's back end asks: NavigationStarting for the top frame, FrameNavigationStarting for
// the others, NewWindowRequested with new_window.
NavigationRequest webview2(const char* uri, Cause cause = Cause::Other, FrameKind frame = FrameKind::Top,
                           bool gesture = false, bool new_window = false) {
  NavigationRequest r{uri, cause, frame};
  r.user_gesture = gesture;
  r.new_window = new_window;
  return r;
}

// One navigation request, its label for failure output, and the verdict decide_navigation must
// give for it.
struct Case {
  const char* what;
  NavigationRequest request;
  Verdict verdict;
};

// With the frame unknown, local-origin URIs load unless they ask for a new window, and any about:
// URI is refused. An outward URI goes to the system only as a link clicked with a gesture whose
// URL the opener scope allows, with a deny pattern beating the allow patterns. Everything else is
// refused.
TEST(Navigation, OnWebKitGtkOnlyTheLocalOriginEverShowsAndClickedOutwardLinksGoToTheSystem) {
  WindowGrant grant = opener_grant();
  const Case cases[] = {
      {"start page", webkit("tovi://localhost/index.html"), Verdict::Allow},
      {"route of the page", webkit("tovi://localhost/#/tel"), Verdict::Allow},
      {"reload", webkit("tovi://localhost/index.html", Cause::Reload), Verdict::Allow},
      {"frame of the page", webkit("tovi://localhost/frame.html"), Verdict::Allow},
      {"tel link clicked", webkit("tel:4008001234", Cause::LinkClick, true), Verdict::OpenWithSystem},
      {"mailto link clicked", webkit("mailto:support@example.com", Cause::LinkClick, true),
       Verdict::OpenWithSystem},
      {"https link clicked", webkit("https://example.com/a", Cause::LinkClick, true),
       Verdict::OpenWithSystem},
      {"link to a new window clicked", webkit("https://example.com/", Cause::LinkClick, true, true),
       Verdict::OpenWithSystem},
      // The page's own document is never replaced by an empty one, however asked: the engine does
      // not say whether a frame or the window would get it.
      {"script's location or meta refresh to about:blank", webkit("about:blank"), Verdict::Refuse},
      {"link to about:blank clicked", webkit("about:blank", Cause::LinkClick, true), Verdict::Refuse},
      {"about:srcdoc", webkit("about:srcdoc"), Verdict::Refuse},
      {"about:blank from history", webkit("about:blank", Cause::BackForward), Verdict::Refuse},
      // Refused: what the page starts by itself, or what lies outside the opener's scope.
      {"link without a gesture", webkit("https://example.com/", Cause::LinkClick), Verdict::Refuse},
      {"link denied by the scope", webkit("https://blocked.example/x", Cause::LinkClick, true),
       Verdict::Refuse},
      {"file link", webkit("file:///etc/passwd", Cause::LinkClick, true), Verdict::Refuse},
      {"data link", webkit("data:text/html,hi", Cause::LinkClick, true), Verdict::Refuse},
      {"form post", webkit("https://example.com/post", Cause::FormSubmit, true), Verdict::Refuse},
      {"location change", webkit("https://example.com/"), Verdict::Refuse},
      {"location change in a click", webkit("https://example.com/", Cause::Other, true), Verdict::Refuse},
      {"meta refresh to tel", webkit("tel:1"), Verdict::Refuse},
      {"history", webkit("https://example.com/", Cause::BackForward), Verdict::Refuse},
      {"frame of another origin", webkit("https://example.com/frame.html"), Verdict::Refuse},
      {"new window by script", webkit("https://example.com/", Cause::Other, false, true), Verdict::Refuse},
      {"new local window", webkit("tovi://localhost/index.html", Cause::Other, false, true), Verdict::Refuse},
      {"look-alike host", webkit("tovi://localhost.evil.example/"), Verdict::Refuse},
      // WebDriver's loads look like the page's own (no gesture, type "other").
      {"driver's load of another origin", webkit("http://127.0.0.1:9/remote.html"), Verdict::Refuse},
      {"WebView2's origin", webkit("http://tovi.localhost/index.html"), Verdict::Refuse},
  };
  for (const auto& c : cases) {
    // The tovi scheme is the local origin here, so WebView2's http address counts as outward and
    // is refused.
    EXPECT_EQ(decide_navigation(c.request, kSchemeLocalOrigin, grant), c.verdict) << c.what;
  }
}

// Here the child frame is known. It may load local pages, about:blank and about:srcdoc, but never
// sends a clicked link outward or loads another origin. Only clicks in the top frame go to the
// system, and an explicit port 80 counts as the same origin while 81 does not.
TEST(Navigation, OnWebView2OnlyTheLocalOriginEverShowsAndFramesMayHoldEmptyDocuments) {
  WindowGrant grant = opener_grant();
  const Case cases[] = {
      {"start page", webview2("http://tovi.localhost/index.html"), Verdict::Allow},
      {"port 80 written out", webview2("http://tovi.localhost:80/"), Verdict::Allow},
      {"reload", webview2("http://tovi.localhost/index.html", Cause::Reload), Verdict::Allow},
      {"frame of the page", webview2("http://tovi.localhost/frame.html", Cause::Other, FrameKind::Child),
       Verdict::Allow},
      {"empty frame", webview2("about:blank", Cause::Other, FrameKind::Child), Verdict::Allow},
      {"srcdoc frame", webview2("about:srcdoc", Cause::Other, FrameKind::Child), Verdict::Allow},
      {"tel link clicked", webview2("tel:4008001234", Cause::LinkClick, FrameKind::Top, true),
       Verdict::OpenWithSystem},
      {"link to a new window clicked",
       webview2("https://example.com/", Cause::LinkClick, FrameKind::Top, true, true),
       Verdict::OpenWithSystem},
      {"top frame to about:blank", webview2("about:blank"), Verdict::Refuse},
      {"top frame to about:blank by a click", webview2("about:blank", Cause::LinkClick, FrameKind::Top, true),
       Verdict::Refuse},
      {"top frame to about:srcdoc", webview2("about:srcdoc"), Verdict::Refuse},
      {"link clicked in a frame", webview2("https://example.com/", Cause::LinkClick, FrameKind::Child, true),
       Verdict::Refuse},
      {"frame of another origin", webview2("https://example.com/", Cause::Other, FrameKind::Child),
       Verdict::Refuse},
      {"form post", webview2("https://example.com/post", Cause::FormSubmit, FrameKind::Top, true),
       Verdict::Refuse},
      {"location change", webview2("https://example.com/"), Verdict::Refuse},
      {"new window by script", webview2("https://example.com/", Cause::Other, FrameKind::Top, false, true),
       Verdict::Refuse},
      {"another port", webview2("http://tovi.localhost:81/"), Verdict::Refuse},
      {"WebKitGTK's origin", webview2("tovi://localhost/index.html"), Verdict::Refuse},
  };
  for (const auto& c : cases) {
    // kHttpLocalOrigin makes the tovi scheme outward, so even its start page is refused.
    EXPECT_EQ(decide_navigation(c.request, kHttpLocalOrigin, grant), c.verdict) << c.what;
  }
}

}  // namespace

namespace {

using tovi::desktop::WebProcessGuard;

// may_reload records one death at the given time and answers whether a reload is still allowed; a
// third death close behind two others is refused.
TEST(WebProcessGuard, TheThirdDeathWithinAMinuteIsFatal) {
  using namespace std::chrono_literals;
  WebProcessGuard guard;
  // Times are built from a fixed point after the clock's epoch, so the test never reads the real
  // clock.
  auto t0 = WebProcessGuard::Clock::time_point{} + 1h;
  EXPECT_TRUE(guard.may_reload(t0));
  EXPECT_TRUE(guard.may_reload(t0 + 30s));
  // Deaths at t0, t0+30s and t0+59s lie within 59 seconds of each other, so the third is refused.
  EXPECT_FALSE(guard.may_reload(t0 + 59s));

  // Deaths a minute apart never add up, however many.
  WebProcessGuard spaced;
  // Deaths come 31 seconds apart, so any 60-second span holds at most two; at 62s, for example,
  // only those at 31s and 62s count, and none is refused.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spaced.may_reload(t0 + i * 31s)) << i;
  // Two close together after a quiet spell are still allowed; a third right after is not.
  WebProcessGuard burst;
  EXPECT_TRUE(burst.may_reload(t0));
  EXPECT_TRUE(burst.may_reload(t0 + 60s));
  // At 61s the death at t0 is 61 seconds old and no longer counts, leaving two.
  EXPECT_TRUE(burst.may_reload(t0 + 61s));
  // At 62s the deaths at 60s, 61s and 62s all fall within one minute.
  EXPECT_FALSE(burst.may_reload(t0 + 62s));
}

}  // namespace

namespace {

using namespace tovi::desktop;

TEST(Navigation, RequestPathsOfTheSchemeOrigin) {
  // A path of 100000 characters checks that the path comes back whole, however long.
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
    // Failure output shows only the first 40 characters so the long case stays readable.
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.uri.substr(0, 40);
    if (path) {
      EXPECT_EQ(std::string(*path), *c.path) << c.uri.substr(0, 40);
    }
  }
}

}  // namespace
