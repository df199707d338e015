// What the web view may navigate to. The window only ever shows the client's own page: every
// navigation of the local origin goes ahead; a link the operator clicks whose address is in the
// link opener's scope goes to the system's handler while the page stays; everything else the page
// starts (forms, scripts, refreshes, frames of other origins, new windows) is refused. Each back
// end describes its engine's navigation in these plain terms and acts on the verdict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/grant.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

// The page's origin as the engine writes its URIs: "tovi://localhost" (WebKitGTK) or
// "http://tovi.localhost" (WebView2, where port 80 is the same origin).
struct LocalOrigin {
  std::string_view scheme;
  std::string_view host;
  std::string_view default_port;  // the port that may be written out and still is this origin
};
inline constexpr LocalOrigin kSchemeLocalOrigin{"tovi", "localhost", ""};
inline constexpr LocalOrigin kHttpLocalOrigin{"http", "tovi.localhost", "80"};

// True when `uri` is of `origin` (scheme and host without regard to case, no user information, no
// other port).
bool is_local_origin_uri(std::string_view uri, const LocalOrigin& origin);

// The path of a request of the local origin, still percent-encoded, without query and fragment
// ("" for the origin itself); nothing for any other address, however short or odd.
std::optional<std::string_view> local_origin_request_path(std::string_view uri, const LocalOrigin& origin);

enum class NavigationCause { LinkClick, FormSubmit, BackForward, Reload, Other };
// Unknown: the engine does not say which frame navigates (WebKitGTK never does).
enum class FrameKind { Top, Child, Unknown };

struct NavigationRequest {
  std::string_view uri;
  NavigationCause cause = NavigationCause::Other;
  FrameKind frame = FrameKind::Top;
  bool new_window = false;
  bool user_gesture = false;
};

enum class NavigationVerdict { Allow, OpenWithSystem, Refuse };

NavigationVerdict decide_navigation(const NavigationRequest& request, const LocalOrigin& origin,
                                    const WindowGrant& grant);

// Hands an address to the system's handler; the error says why it could not.
using SystemOpener = Expected<void, std::string> (*)(const std::string& uri);

// The back ends' one call: decides, hands an outward link to `open` (the link opener's
// open_with_default_handler), and leaves one debug line for what it kept from the window. True
// when the engine may go ahead.
bool admit_navigation(const NavigationRequest& request, const LocalOrigin& origin, const WindowGrant& grant,
                      SystemOpener open);

}  // namespace tovi::desktop
