// The answer envelope: how each instance reads a backend answer and writes a command answer,
// plus the failure values and the business-failure step.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "auth/envelopes.hpp"
#include "support/log_capture.hpp"

namespace json = tovi::json;
using tovi::auth::ApiError;
using tovi::auth::RateLimitedError;
using tovi::auth::YudaoResp;
using tovi::json::Unit;
using tovi::json::Value;
namespace yudao = tovi::auth::yudao;

namespace {

// Reads the text as YudaoResp<T> and turns the result into one string: "err:" plus the reader's
// message, or "ok:" plus the envelope written back out, so one row checks both reading and
// writing. For example, [0,true,"ok"] gives ok:{"code":0,"data":true,"msg":"ok"}.
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::read<YudaoResp<T>>(text);
  if (!r) return "err:" + r.error().message;
  return "ok:" + json::write(*r);
}

struct Case {
  std::string text;
  std::string expected;  // exact outcome, or a prefix of it ending in '*'
};

// A trailing '*' turns the expected text into a prefix match with the '*' removed. Rows use it
// where the message continues with a position or other detail that the row does not pin.
template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string got = outcome<T>(c.text);
    if (c.expected.ends_with('*')) {
      std::string prefix = c.expected.substr(0, c.expected.size() - 1);
      EXPECT_TRUE(got.starts_with(prefix))
          << "input: " << c.text << "\n got: " << got << "\n want: " << prefix;
    } else {
      EXPECT_EQ(got, c.expected) << "input: " << c.text;
    }
  }
}

// Runs `f` once for a value of every payload type the envelope is used with.
template <class F>
void for_every_instance(F&& f) {
  // Callers use only the argument's type, through decltype. A payload type missing from this list
  // is not covered by the tests that use it.
  f(std::int64_t{});
  f(std::string{});
  f(bool{});
  f(Unit{});
  f(Value{});
  f(yudao::LoginResult{});
  f(yudao::SmsPage{});
  f(yudao::TelInfoPage{});
  f(yudao::TelTestResult{});
  f(std::vector<yudao::DeptItem>{});
  f(std::vector<yudao::DictDataItem>{});
}

}  // namespace

// In the object form, keys may come in any order and are written back as code, data, msg. Absent
// or null data becomes null, and unknown members are skipped however deeply nested. code must be
// an integer that fits i32, so 2147483648 (2^31) fails, and the key is case-sensitive. msg must be
// present and not null. Any field named twice fails. Trailing whitespace is accepted, but trailing
// text or a second value is not.
TEST(EnvelopeRead, ObjectMembersFollowTheEnvelopeRules) {
  run_table<bool>({
      {R"({"code":0,"data":true,"msg":"ok"})", R"(ok:{"code":0,"data":true,"msg":"ok"})"},
      {R"({"msg":"m","data":false,"code":-3})", R"(ok:{"code":-3,"data":false,"msg":"m"})"},
      {R"({"code":0,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"data":null,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"msg":"ok","extra":{"a":[1,{"b":null}]},"n":1.5})",
       R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      // msg is required whatever the code.
      {R"({"code":0,"data":true})", "err:missing field `msg` at line 1 column 22"},
      {R"({"code":0,"data":true,"msg":null})", "err:invalid type: null, expected a string*"},
      {R"({"data":true})", "err:missing field `code`*"},
      {R"({"Code":0,"msg":"ok"})", "err:missing field `code`*"},
      {R"({"code":"0","msg":"ok"})", "err:invalid type: string \"0\", expected i32*"},
      {R"({"code":0.0,"msg":"ok"})", "err:invalid type: floating point `0.0`, expected i32*"},
      {R"({"code":1e2,"msg":"ok"})", "err:invalid type: floating point `1e2`, expected i32*"},
      {R"({"code":2147483648,"msg":"ok"})", "err:invalid value: integer `2147483648`, expected i32*"},
      {R"({"code":null,"msg":"ok"})", "err:invalid type: null, expected i32*"},
      {R"({"code":0,"code":0,"msg":"ok"})", "err:duplicate field `code`*"},
      {R"({"code":0,"data":null,"data":true,"msg":"ok"})", "err:duplicate field `data`*"},
      {R"({"code":0,"msg":"a","msg":"b"})", "err:duplicate field `msg`*"},
      // A malformed skipped member still fails the read.
      {R"({"code":0,"msg":"ok","x":[1,}])", "err:parse error*"},
      {R"({"code":0,"msg":"ok"} )", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"msg":"ok"}x)", "err:parse error*"},
      {R"({"code":0,"msg":"ok"}{})", "err:parse error*"},
  });
}

// The array form needs exactly three elements, in the order code, data, msg, and any other length
// is reported with its count. Other JSON kinds are refused as the wrong type, and empty or
// non-JSON text fails as a parse error.
TEST(EnvelopeRead, ArrayFormAndOtherKinds) {
  run_table<bool>({
      {R"([0,true,"ok"])", R"(ok:{"code":0,"data":true,"msg":"ok"})"},
      {R"([5,null,"m"])", R"(ok:{"code":5,"data":null,"msg":"m"})"},
      {R"([0,true])", "err:invalid length 2, expected struct YudaoResp with 3 elements at line 1 column 8"},
      {R"([])", "err:invalid length 0, expected struct YudaoResp with 3 elements*"},
      {R"([0,true,"ok",1])", "err:invalid length 4, expected struct YudaoResp with 3 elements*"},
      {R"([0,true,null])", "err:invalid type: null, expected a string*"},
      {"null", "err:invalid type: null, expected struct YudaoResp at line 1 column 4"},
      {R"("body")", "err:invalid type: string \"body\", expected struct YudaoResp*"},
      {"42", "err:invalid type: integer `42`, expected struct YudaoResp*"},
      {"true", "err:invalid type: boolean `true`, expected struct YudaoResp*"},
      {"", "err:parse error at line 1, column 1*"},
      {"<html>oops</html>", "err:parse error*"},
  });
}

// Unit reads any data as null but still refuses a repeated data key. string, bool and i64 accept
// only their own JSON kind. Value keeps any JSON: a key repeated inside data keeps the last value
// ("z":3), keys are written back sorted, and 2.0 stays a float.
TEST(EnvelopeRead, WhatDataAcceptsPerPayloadType) {
  run_table<Unit>({
      {R"({"code":0,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"data":null,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      // Whatever the backend puts there is read over.
      {R"({"code":0,"data":true,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"data":{"x":[1]},"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"data":{},"msg":"ok","data":1})", "err:duplicate field `data`*"},
  });
  run_table<std::string>({
      {R"({"code":0,"data":"余额 12.5","msg":"ok"})", R"(ok:{"code":0,"data":"余额 12.5","msg":"ok"})"},
      {R"({"code":0,"data":12,"msg":"ok"})", "err:invalid type: integer `12`, expected a string*"},
  });
  run_table<bool>({
      {R"({"code":0,"data":1,"msg":"ok"})", "err:invalid type: integer `1`, expected a boolean*"},
      {R"({"code":0,"data":"true","msg":"ok"})", "err:invalid type: string \"true\", expected a boolean*"},
  });
  run_table<std::int64_t>({
      {R"({"code":0,"data":9223372036854775807,"msg":"ok"})",
       R"(ok:{"code":0,"data":9223372036854775807,"msg":"ok"})"},
      {R"({"code":0,"data":3.0,"msg":"ok"})", "err:invalid type: floating point `3.0`, expected i64*"},
  });
  run_table<Value>({
      {R"({"code":0,"data":null,"msg":"ok"})", R"(ok:{"code":0,"data":null,"msg":"ok"})"},
      {R"({"code":0,"data":{"z":1,"a":{"y":[],"b":2.0},"z":3},"msg":"ok"})",
       R"(ok:{"code":0,"data":{"a":{"b":2.0,"y":[]},"z":3},"msg":"ok"})"},
      {R"({"code":0,"data":[],"msg":"ok"})", R"(ok:{"code":0,"data":[],"msg":"ok"})"},
      {R"({"code":0,"data":false,"msg":"ok"})", R"(ok:{"code":0,"data":false,"msg":"ok"})"},
  });
}

// For every payload type, absent and null data both leave data empty, whatever the code.
TEST(EnvelopeRead, AbsentDataForEveryInstance) {
  for_every_instance([](auto sample) {
    using T = decltype(sample);
    for (std::string_view text : {R"({"code":0,"msg":"ok"})", R"({"code":7,"data":null,"msg":"m"})"}) {
      auto r = json::read<YudaoResp<T>>(text);
      ASSERT_TRUE(r) << text;
      EXPECT_FALSE(r->data.has_value()) << text;
    }
  });
}

// The envelope object is the first level. Data holding 126 nested arrays reaches 127 levels and
// reads; 127 arrays reach 128 and fail with the recursion message.
TEST(EnvelopeRead, NestingCountsTheEnvelopeAsTheFirstLevel) {
  auto with_data = [](int depth) {
    return R"({"code":0,"data":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"msg":"ok"})";
  };
  EXPECT_TRUE(json::read<YudaoResp<Value>>(with_data(126)));
  auto deep = json::read<YudaoResp<Value>>(with_data(127));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().message.starts_with("recursion limit exceeded")) << deep.error().message;
  // Skipped members count too.
  EXPECT_FALSE(json::read<YudaoResp<Unit>>(R"({"code":0,"msg":"ok","x":)" + std::string(127, '[') +
                                           std::string(127, ']') + "}"));
}

TEST(EnvelopeWrite, OkAndErrForEveryInstance) {
  for_every_instance([](auto sample) {
    using T = decltype(sample);
    EXPECT_EQ(json::write(YudaoResp<T>::err(401, "未登录")), R"({"code":401,"data":null,"msg":"未登录"})");
    EXPECT_EQ(json::write(YudaoResp<T>::err(-1, "服务响应异常，请稍后重试")),
              R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})");
    auto ok = YudaoResp<T>::ok(T{});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.msg, "ok");
    EXPECT_TRUE(ok.data.has_value());
  });
  EXPECT_EQ(json::write(YudaoResp<Unit>::ok(Unit{})), R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(json::write(YudaoResp<bool>::ok(false)), R"({"code":0,"data":false,"msg":"ok"})");
  EXPECT_EQ(json::write(YudaoResp<std::string>::ok("a\"\n中")), R"({"code":0,"data":"a\"\n中","msg":"ok"})");
  EXPECT_EQ(json::write(YudaoResp<std::vector<yudao::DeptItem>>::ok({})),
            R"({"code":0,"data":[],"msg":"ok"})");
  EXPECT_EQ(json::write(YudaoResp<bool>::err(429, "a\\b\x01")),
            R"({"code":429,"data":null,"msg":"a\\b\u0001"})");
}

// A Value payload is written back with object keys sorted at every level, and 1e2 comes back as
// the float 100.0.
TEST(EnvelopeWrite, AnyValuePayloadComesBackInKeyOrder) {
  auto r = json::read<YudaoResp<Value>>(
      R"({"code":0,"msg":"x","data":{"tel":"1","bind":{"z":0,"a":1e2},"a":[3]}})");
  ASSERT_TRUE(r);
  auto answer = YudaoResp<Value>::ok(*r->data);
  EXPECT_EQ(json::write(answer),
            R"({"code":0,"data":{"a":[3],"bind":{"a":100.0,"z":0},"tel":"1"},"msg":"ok"})");
}

// biz_error returns code -1 with the caller's generic message, so neither the backend's code nor
// its message reaches the returned value. It logs exactly one warning with the operation, the
// backend code and the backend message.
TEST(ApiErrors, BizErrorLogsTheBackendMessageAndHidesIt) {
  tovi::test::LogCapture cap;
  ApiError e = tovi::auth::biz_error("删除失败", "tel_info_delete", 500, "记录不存在 [db]");
  EXPECT_EQ(e, (ApiError{-1, "删除失败"}));
  EXPECT_TRUE(cap.contains(tovi::logging::Level::Warn, "tovi_lib::auth::errors",
                           "[auth] tel_info_delete biz error: code=500, msg=记录不存在 [db]"))
      << fmt::format("{}", fmt::join(cap.messages(), "\n"));
  EXPECT_EQ(cap.messages().size(), 1u);
}

// RateLimitedError is a separate alternative and does not convert to ApiError, so it cannot be
// passed where an ApiError is expected. Its what(), debug() and fmt output are fixed strings.
TEST(ApiErrors, RateLimitedErrorIsItsOwnType) {
  std::variant<ApiError, RateLimitedError> failure = RateLimitedError{};
  EXPECT_TRUE(std::holds_alternative<RateLimitedError>(failure));
  RateLimitedError e;
  EXPECT_STREQ(e.what(), "request rejected by global rate limiter");
  EXPECT_EQ(e.debug(), "RateLimitedError");
  EXPECT_EQ(fmt::format("{}", e), "request rejected by global rate limiter");
  static_assert(!std::is_convertible_v<RateLimitedError, ApiError>);
}
