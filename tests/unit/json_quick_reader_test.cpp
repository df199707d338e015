// The quick lexer against the nlohmann-based one: it must take well-formed text to exactly the same
// result, and give up on everything the other refuses (the full reader then names the fault).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "auth/envelopes.hpp"
#include "auth/yudao/records.hpp"
#include "json/json.hpp"

namespace json = tovi::json;

namespace {

// "ok:<value written back>" or "err:<message>", from one of the two lexers only.
template <class T>
std::string through(std::string_view text, bool quick) {
  // The value-initialized result is bound through RootFrame to T's codec, so either lexer fills
  // the same object and the written-back text can be compared.
  T out{};
  json::detail::RootFrame<T, json::Codec<T>> root(out);
  // The quick lexer gives no message, only success or not; "refused" cannot collide with the ok:
  // and err: forms, so any mismatch shows in the comparison.
  if (quick) return json::detail::try_read_text(text, root) ? "ok:" + json::write(out) : "refused";
  // read_text returns an error only on failure, and its message is kept whole so it can be
  // compared with json::read.
  if (auto error = json::detail::read_text(text, root)) return "err:" + error->message;
  return "ok:" + json::write(out);
}

// nested(2) is [[]]; 127 levels are accepted and 128 refused.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each row carries non-ASCII text, an escaped newline, quote and backslash, and a surrogate pair,
// so the quick lexer must handle every string path. Row 1, for example, gets id 100001, tel
// 13800130001, sendTel 106900007, code 007919 and createTime 1700000061000; doubled braces are
// fmt's escape for literal ones.
std::string sms_page_answer(int rows) {
  std::string items;
  for (int i = 0; i < rows; ++i) {
    if (i) items += ',';
    items += fmt::format(
        R"({{"id":{},"tel":"1380013{:04}","sendTel":"1069{:05}","type":"notice","content":"【服务】您的验证码为{:06}，5分钟内有效。\n\"勿\"\\泄露 \ud83d\ude00","createTime":{},"ownerId":{}}})",
        100000 + i, i, i * 7, (i * 7919) % 1000000, 1700000000000LL + i * 61000LL, 100 + i % 5);
  }
  // The leading space and trailing newline exercise surrounding white space; total is ten times
  // the row count, 1000 for 100 rows.
  return fmt::format(R"( {{"code":0,"data":{{"list":[{}],"total":{}}},"msg":""}}
)",
                     items, rows * 10);
}

TEST(JsonQuickReader, WellFormedTextReadsTheSameAsTheFullReader) {
  // The list spans the uint64 and int64 bounds, the extreme finite doubles, every escape, an
  // escaped NUL, raw UTF-8, a duplicate key and the deepest accepted nesting.
  const std::vector<std::string> texts = {"null",
                                          "true",
                                          "false",
                                          " \t\r\n0 \n",
                                          "-0",
                                          "123",
                                          "-123",
                                          "18446744073709551615",
                                          "-9223372036854775808",
                                          "1.5",
                                          "-1.5e-3",
                                          "1E5",
                                          "1e+2",
                                          "0.1",
                                          "2.2250738585072014e-308",
                                          "1.7976931348623157e308",
                                          R"("")",
                                          R"("plain")",
                                          R"("\"\\\/\b\f\n\r\t")",
                                          R"("\u0041\u00e9\u4E2D")",
                                          R"("\ud83d\ude00")",
                                          R"("a\u0000b")",
                                          "\"中文 ✓ 😀\"",
                                          "\"\x7f\"",
                                          "{}",
                                          "[]",
                                          R"({"a":[1,{"b":null}],"c":"d"})",
                                          R"({"k":1,"k":2})",
                                          R"([ 1 , 2 , [ ] , { } ])",
                                          nested(127)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The full reader must accept each text; the quick one must then write back the same, and the
    // last check ties this path to the public json::read.
    const std::string full = through<json::Value>(text, false);
    ASSERT_TRUE(full.starts_with("ok:")) << full;
    EXPECT_EQ(through<json::Value>(text, true), full);
    EXPECT_EQ("ok:" + json::write(*json::read<json::Value>(text)), full);
  }
}

TEST(JsonQuickReader, GivesUpOnEverythingTheFullReaderRefuses) {
  // Each text breaks a rule: a byte-order mark, a leading zero, trailing commas or content, bad or
  // unpaired surrogate escapes, overlong, surrogate, truncated or out-of-range UTF-8, an embedded
  // NUL, an overflowing exponent or a 128th level of nesting.
  const std::vector<std::string> texts = {"",
                                          "   ",
                                          "\xEF\xBB\xBF{}",
                                          "01",
                                          "-01",
                                          "1.",
                                          ".5",
                                          "-",
                                          "+1",
                                          "1e",
                                          "1e+",
                                          "0x10",
                                          "1 2",
                                          "tru",
                                          "nul",
                                          "True",
                                          "NaN",
                                          "Infinity",
                                          "[1,]",
                                          "[,1]",
                                          "{\"a\":1,}",
                                          "{\"a\" 1}",
                                          "{a:1}",
                                          "{\"a\":}",
                                          "[1",
                                          "{\"a\":1",
                                          "\"open",
                                          "\"tab\there\"",
                                          R"("\x")",
                                          R"("\u12")",
                                          R"("\u12G4")",
                                          R"("\udc00")",
                                          R"("\ud83d")",
                                          R"("\ud83dx")",
                                          R"("\ud83d\u0041")",
                                          "\"\xC0\xAF\"",
                                          "\"\xED\xA0\x80\"",
                                          "\"\xE4\xB8\"",
                                          "\"\xF4\x90\x80\x80\"",
                                          "\"\xFF\"",
                                          "\x80",
                                          std::string("1\0", 2),
                                          std::string("[1]\0x", 5),
                                          std::string("\"a\0\"", 4),
                                          "1e400",
                                          "-1e400",
                                          nested(128),
                                          "[1]]",
                                          "{}x"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The quick lexer must give up, and the full reader's message must equal the one json::read
    // gives.
    EXPECT_EQ(through<json::Value>(text, true), "refused");
    const std::string full = through<json::Value>(text, false);
    ASSERT_TRUE(full.starts_with("err:")) << full;
    auto read = json::read<json::Value>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ("err:" + read.error().message, full);
  }
}

// These are just past the uint64 maximum, just below the int64 minimum, and an underflow; only the
// quick lexer's refusal is fixed, while the outcome, accepted or not, must simply match
// json::read.
TEST(JsonQuickReader, LeavesWhatOnlyTheFullReaderCanSayToIt) {
  // Well-formed, but outside what the quick lexer converts: the full reader decides.
  for (std::string text : {"18446744073709551616", "-9223372036854775809", "1e-400"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(through<json::Value>(text, true), "refused");
    auto read = json::read<json::Value>(text);
    const std::string full = through<json::Value>(text, false);
    EXPECT_EQ(read ? "ok:" + json::write(*read) : "err:" + read.error().message, full);
  }
}

// Each text is well-formed JSON that does not fit the record: total given as a string, code
// repeated, and a list item holding only an id. A duplicate key that json::Value takes is refused
// here. The quick lexer declines, and the full reader's message names a line, the third text
// spanning several.
TEST(JsonQuickReader, RecordFaultsKeepTheFullReadersPositionedText) {
  using Resp = tovi::auth::YudaoResp<tovi::auth::yudao::SmsPage>;
  const std::vector<std::string> texts = {
      R"({"code":0,"data":{"list":[],"total":"5"},"msg":""})",
      R"({"code":0,"code":1,"data":null,"msg":""})",
      "{\n  \"code\": 0,\n  \"data\": {\"list\": [{\"id\": 1}]},\n  \"msg\": \"\"\n}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(through<Resp>(text, true), "refused");
    const std::string full = through<Resp>(text, false);
    ASSERT_TRUE(full.find(" at line ") != std::string::npos) << full;
    auto read = json::read<Resp>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ("err:" + read.error().message, full);
  }
}

// A hundred rows run the quick path at length, both into the record type and into a generic
// json::Value.
TEST(JsonQuickReader, ReadsAPageOfAHundredRowsLikeTheFullReader) {
  using Resp = tovi::auth::YudaoResp<tovi::auth::yudao::SmsPage>;
  const std::string text = sms_page_answer(100);
  const std::string full = through<Resp>(text, false);
  ASSERT_TRUE(full.starts_with("ok:")) << full.substr(0, 300);
  EXPECT_EQ(through<Resp>(text, true), full);
  EXPECT_EQ(through<json::Value>(text, true), through<json::Value>(text, false));
}

}  // namespace
