// Describing transport failures and looking up answer headers.
#include "http/types.hpp"

#include "http/header_check.hpp"

namespace tovi::http {

std::string HttpError::describe() const {
  std::string out = "http client error (kind: ";
  out += kind;
  out += ", url: ";
  out += url.empty() ? "<none>" : url;
  out += "): ";
  out += detail;
  return out;
}

// Linear scan in arrival order; the view points into headers and lives only as long as they stay
// unchanged.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (header_name_equals(n, name)) return std::string_view(v);
  return std::nullopt;
}

}  // namespace tovi::http
