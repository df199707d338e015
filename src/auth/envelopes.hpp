// The envelope instances in use, one per payload type, compiled once in envelopes.cpp:
// read from backend answers with tovi::json::read<YudaoResp<T>>(text), written as command
// answers with tovi::json::write(resp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "json/json.hpp"

#define TOVI_ENVELOPE_INSTANCES(X)              \
  X(std::int64_t)                               \
  X(std::string)                                \
  X(bool)                                       \
  X(::tovi::json::Unit)                         \
  X(::tovi::json::Value)                        \
  X(::tovi::auth::yudao::LoginResult)           \
  X(::tovi::auth::yudao::SmsPage)               \
  X(::tovi::auth::yudao::TelInfoPage)           \
  X(::tovi::auth::yudao::TelTestResult)         \
  X(std::vector<::tovi::auth::yudao::DeptItem>) \
  X(std::vector<::tovi::auth::yudao::DictDataItem>)

#define TOVI_DECLARE_ENVELOPE(T)                                                                      \
  extern template Expected<auth::YudaoResp<T>, ReadError> read<auth::YudaoResp<T>>(std::string_view); \
  extern template std::string write<auth::YudaoResp<T>>(const auth::YudaoResp<T>&);

namespace tovi::json {
TOVI_ENVELOPE_INSTANCES(TOVI_DECLARE_ENVELOPE)
}  // namespace tovi::json

#undef TOVI_DECLARE_ENVELOPE
