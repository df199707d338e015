// The navigation rule of the web view.
#include "desktop/navigation.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "desktop/web_process_guard.hpp"
#include "logging/log.hpp"

namespace tovi::desktop {

namespace {

// The logging target for every message of the navigation rule.
constexpr std::string_view kLogTarget = "tovi::desktop::webview";

// Compares ASCII letters without regard to case. The cast to unsigned char keeps std::tolower
// defined for bytes above 127, and strings of different lengths never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The schemes the link opener hands to the system.
bool outward_scheme(std::string_view uri) {
  constexpr std::array<std::string_view, 4> kSchemes{"http:", "https:", "mailto:", "tel:"};
  for (auto scheme : kSchemes) {
    if (starts_with_ignoring_case(uri, scheme)) return true;
  }
  return false;
}

// Documents with no address of their own, which frames of the page may hold; the top frame never
// does (it would show an empty window).
bool frame_placeholder(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

// The cause's word in the refusal log; an unlisted value falls through to "other".
std::string_view cause_name(NavigationCause cause) {
  switch (cause) {
    case NavigationCause::LinkClick:
      return "link";
    case NavigationCause::FormSubmit:
      return "form";
    case NavigationCause::BackForward:
      return "history";
    case NavigationCause::Reload:
      return "reload";
    case NavigationCause::Other:
      break;
  }
  return "other";
}

}  // namespace

bool is_local_origin_uri(std::string_view uri, const LocalOrigin& origin) {
  // The scheme is everything before the first "://" and must equal origin.scheme, ignoring case.
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos || !equal_ignoring_case(uri.substr(0, colon), origin.scheme))
    return false;
  std::string_view rest = uri.substr(colon + 3);
  // The authority ends at the first "/", "?", "#" or backslash, so "host\path" splits where
  // "host/path" would.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // Any user-info part ("x@host") refuses the URI, so a host written after "@" cannot pass as
  // ours.
  if (authority.find('@') != std::string_view::npos) return false;
  std::size_t port_start = authority.find(':');
  std::string_view host = authority.substr(0, port_start);
  if (!equal_ignoring_case(host, origin.host)) return false;
  if (port_start == std::string_view::npos) return true;
  std::string_view port = authority.substr(port_start + 1);
  return port.empty() || (!origin.default_port.empty() && port == origin.default_port);
}

std::optional<std::string_view> local_origin_request_path(std::string_view uri, const LocalOrigin& origin) {
  if (!is_local_origin_uri(uri, origin)) return std::nullopt;
  // Cannot miss: is_local_origin_uri has already found "://".
  std::string_view rest = uri.substr(uri.find("://") + 3);
  std::size_t path_start = rest.find_first_of("/?#\\");
  if (path_start == std::string_view::npos) return std::string_view();
  std::string_view path = rest.substr(path_start);
  return path.substr(0, path.find_first_of("?#"));
}

// Checks in this order: new window, local origin, outward link, placeholder in a child frame.
// Anything else is refused.
NavigationVerdict decide_navigation(const NavigationRequest& request, const LocalOrigin& origin,
                                    const WindowGrant& grant) {
  // A user's click on a link, outside a known child frame, to an http, https, mailto or tel
  // address that the window's grant allows. All five conditions must hold.
  bool outward_click = request.cause == NavigationCause::LinkClick && request.user_gesture &&
                       request.frame != FrameKind::Child && outward_scheme(request.uri) &&
                       grant.url_allowed(request.uri);
  // A second window is never opened, whatever its address.
  if (request.new_window)
    return outward_click ? NavigationVerdict::OpenWithSystem : NavigationVerdict::Refuse;
  // A local-origin URI is allowed whatever its cause or frame.
  if (is_local_origin_uri(request.uri, origin)) return NavigationVerdict::Allow;
  if (outward_click) return NavigationVerdict::OpenWithSystem;
  // Only a frame known to be a child may: an engine that cannot tell (WebKitGTK) might be asking
  // for the top frame.
  if (request.frame == FrameKind::Child && frame_placeholder(request.uri)) return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

bool admit_navigation(const NavigationRequest& request, const LocalOrigin& origin, const WindowGrant& grant,
                      SystemOpener open) {
  // True only for Allow. Handing a link to the system still keeps the view where it is.
  NavigationVerdict verdict = decide_navigation(request, origin, grant);
  if (verdict == NavigationVerdict::Allow) return true;
  // Labels the log line, checking new window first, then child frame, then page.
  std::string_view where = request.new_window                  ? "new window"
                           : request.frame == FrameKind::Child ? "frame"
                                                               : "page";
  if (verdict == NavigationVerdict::OpenWithSystem) {
    logging::debug(kLogTarget, "link to {} handed to the system ({})", request.uri, where);
    // A failure of the opener is only logged; the result stays false either way.
    if (auto opened = open(std::string(request.uri)); !opened)
      logging::warn(kLogTarget, "[tovi] the system could not open {}: {}", request.uri, opened.error());
    return false;
  }
  logging::debug(kLogTarget, "navigation refused: {} to {} ({})", cause_name(request.cause), request.uri,
                 where);
  return false;
}

// The log line written when the web process ends and the page is loaded again.
std::string web_process_death_line(std::string_view why) {
  return fmt::format("[tovi] the web view's process ended ({}); loading the page again", why);
}

// The message used when the web process keeps ending.
std::string web_process_fatal_text(std::string_view why) {
  return fmt::format("the web view's process keeps ending ({})", why);
}

}  // namespace tovi::desktop
