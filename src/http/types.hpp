// Values that pass through the HTTP client: a prepared request, an answer and a transport failure.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Kinds of transport failure; a caller tells failures apart by these, never by the detail text.
namespace error_kind {
inline constexpr std::string_view builder = "builder";    // the request could not be formed; not sent
inline constexpr std::string_view connect = "connect";    // name resolution, TCP, proxy or TLS set-up
inline constexpr std::string_view redirect = "redirect";  // too many, or one to another origin
inline constexpr std::string_view request = "request";    // failed while sending or before the answer
inline constexpr std::string_view body = "body";          // failed after status and headers arrived
inline constexpr std::string_view oversize = "oversize";  // the body passed the client's bound; not read on
inline constexpr std::string_view shutdown = "shutdown";  // the client went away with the request
}  // namespace error_kind

struct HttpError {
  std::string kind;    // one of error_kind
  std::string url;     // the request's full address, query included
  std::string detail;  // the underlying cause, as libcurl or the request check reported it

  // The full diagnostic for a log line: stage, kind, address and cause. The address is given as
  // is: a caller that logs it redacts secrets in the query first.
  std::string describe() const;
};

struct HttpRequest {
  std::string method;  // "GET", "POST"...
  std::string url;
  HeaderList headers;  // sent after the client's default headers, in this order
  std::optional<std::string> body;
  // Set when preparing the request already failed; sending it then fails with this cause at once.
  std::optional<std::string> fault;
  // Replaces the client's whole-request limit for this request (sign-out keeps a short one).
  std::optional<std::chrono::milliseconds> time_limit;
};

struct HttpResponse {
  long status = 0;
  HeaderList headers;  // of the final answer, in arrival order, names as received
  std::string body;    // bytes as received; the caller decodes them
  // The transfer broke after the status line and headers had arrived; `body` holds what came.
  std::optional<HttpError> body_error;

  // First header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace tovi::http
