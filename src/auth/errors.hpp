// The backend's answer envelope `YudaoResp<T>` (also every command's answer to the page), the
// failure `ApiError` that backend calls hand to commands, the rate limiter's refusal
// `RateLimitedError`, and `biz_error` for answers whose code marks a business failure.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.hpp"
#include "json/unit.hpp"

namespace tovi::auth {

using json::Unit;

template <class T>
struct YudaoResp {
  std::int32_t code = 0;
  std::optional<T> data;
  std::string msg;

  // Success: code 0, the payload, msg "ok".
  static YudaoResp ok(T data) { return YudaoResp{0, std::move(data), "ok"}; }
  // Failure: the code, no payload, a copy of the text.
  static YudaoResp err(std::int32_t code, std::string_view msg) {
    return YudaoResp{code, std::nullopt, std::string(msg)};
  }

  friend bool operator==(const YudaoResp&, const YudaoResp&) = default;
};

// A failed backend call as a command receives it.
struct ApiError {
  std::int32_t code = 0;
  std::string msg;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// The shared rate limiter refused the request. Told apart from other failures by its type.
struct RateLimitedError {
  const char* what() const noexcept { return "request rejected by global rate limiter"; }
  std::string_view debug() const noexcept { return "RateLimitedError"; }
};

// Result codes and texts that reach the page.
inline constexpr std::int32_t kCodeOk = 0;
inline constexpr std::int32_t kCodeNotLoggedIn = 401;
inline constexpr std::int32_t kCodeRateLimited = 429;
inline constexpr std::int32_t kCodeFailure = -1;
inline constexpr std::string_view kMsgOk = "ok";
inline constexpr std::string_view kMsgNotLoggedIn = "未登录";
inline constexpr std::string_view kMsgRateLimited = "操作过于频繁，请稍后再试";
inline constexpr std::string_view kMsgNetworkFailed = "网络请求失败，请稍后重试";
inline constexpr std::string_view kMsgBadResponse = "服务响应异常，请稍后重试";
inline constexpr std::string_view kMsgNoData = "返回数据为空";
inline constexpr std::string_view kMsgLoginNoData = "登录返回数据为空";

// Logs the backend's code and message (warn, `tovi_lib::auth::errors`) and gives -1 with the
// caller's own failure text; the backend's message goes nowhere else.
ApiError biz_error(std::string_view failure_text, std::string_view operation, std::int32_t code,
                   std::string_view message);

}  // namespace tovi::auth

namespace tovi::json {

// "data" may be missing or null: both leave it absent.
template <class T>
struct Record<auth::YudaoResp<T>> {
  using R = auth::YudaoResp<T>;
  static constexpr std::string_view expecting = "struct YudaoResp";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  static constexpr auto fields =
      std::tuple{required("code", &R::code), optional("data", &R::data), required("msg", &R::msg)};
};

}  // namespace tovi::json

template <>
struct fmt::formatter<tovi::auth::RateLimitedError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const tovi::auth::RateLimitedError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.what(), ctx);
  }
};
