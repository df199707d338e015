// Turning the outcome of a checked backend call into the command's answer envelope.
#pragma once

#include <optional>
#include <string>

#include "auth/errors.hpp"
#include "util/expected.hpp"

namespace tovi::command {

// The payload with code 0 and "ok"; absent data is -1 "返回数据为空"; a failure keeps its code and text.
template <class T>
auth::YudaoResp<T> data_required(Expected<std::optional<T>, auth::ApiError> checked) {
  if (!checked) return auth::YudaoResp<T>::err(checked.error().code, checked.error().msg);
  if (!*checked) return auth::YudaoResp<T>::err(auth::kCodeFailure, auth::kMsgNoData);
  return auth::YudaoResp<T>::ok(std::move(**checked));
}

// A failure keeps its code and text; otherwise code 0, "ok" and `value`.
template <class T>
auth::YudaoResp<T> or_error(Expected<T, auth::ApiError> outcome) {
  if (!outcome) return auth::YudaoResp<T>::err(outcome.error().code, outcome.error().msg);
  return auth::YudaoResp<T>::ok(std::move(*outcome));
}

}  // namespace tovi::command
