// Business failures: the backend's own message is logged here and never shown to the operator.
#include "auth/errors.hpp"

#include "logging/log.hpp"

namespace tovi::auth {

ApiError biz_error(std::string_view failure_text, std::string_view operation, std::int32_t code,
                   std::string_view message) {
  logging::warn("tovi_lib::auth::errors", "[auth] {} biz error: code={}, msg={}", operation, code, message);
  return ApiError{kCodeFailure, std::string(failure_text)};
}

}  // namespace tovi::auth
