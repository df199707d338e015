// The strict reader's general rules and the writer's scalar forms, independent of any record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace json = tovi::json;

namespace {

// "ok:<value written back>" or "err:<reader's message>".
template <class T>
std::string outcome(std::string_view text) {
  // json::read yields either the value or an error whose message is the reader's full text,
  // position included.
  auto r = json::read<T>(text);
  if (!r) return "err:" + r.error().message;
  return "ok:" + json::write(*r);
}

template <class T>
std::string outcome_of_value(const json::Value& value) {
  // read_value takes an already parsed json::Value, so its messages carry no position.
  auto r = json::read_value<T>(value);
  if (!r) return "err:" + r.error().message;
  return "ok:" + json::write(*r);
}

// An expected outcome ending in '*' matches any result that starts with the rest, so "err:*"
// accepts any error.
struct Case {
  std::string text;
  std::string expected;  // exact outcome, or for errors a prefix of it ending in '*'
};

void expect_outcome(const std::string& got, const Case& c) {
  // An empty expected string is compared exactly instead of being read as a prefix.
  if (!c.expected.empty() && c.expected.back() == '*') {
    std::string prefix = c.expected.substr(0, c.expected.size() - 1);
    EXPECT_TRUE(got.starts_with(prefix))
        << "input: " << c.text << "\n got: " << got << "\n want prefix: " << prefix;
  } else {
    EXPECT_EQ(got, c.expected) << "input: " << c.text;
  }
}

template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_outcome(outcome<T>(c.text), c);
}

}  // namespace

// Only integer tokens qualify: 5.0, 1e3 and -0.0 are floating point even though their values are
// whole. The column is that of the token's last character: 2147483648 has ten digits, so column
// 10, and 5.0 ends at column 3.
TEST(JsonIntegers, I32TakesOnlyIntegersInRange) {
  run_table<std::int32_t>({
      {"0", "ok:0"},
      {"-5", "ok:-5"},
      {"2147483647", "ok:2147483647"},
      {"-2147483648", "ok:-2147483648"},
      {"2147483648", "err:invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483649", "err:invalid value: integer `-2147483649`, expected i32*"},
      {"5.0", "err:invalid type: floating point `5.0`, expected i32 at line 1 column 3"},
      {"1e3", "err:invalid type: floating point `1e3`, expected i32*"},
      {"-0.0", "err:invalid type: floating point `-0.0`, expected i32*"},
      {"\"5\"", "err:invalid type: string \"5\", expected i32*"},
      {"true", "err:invalid type: boolean `true`, expected i32*"},
      {"null", "err:invalid type: null, expected i32*"},
      {"[1]", "err:invalid type: sequence, expected i32*"},
      {"{}", "err:invalid type: map, expected i32*"},
  });
}

// An integer beyond any 64-bit type is still reported by its text as an out-of-range integer, and
// an upper-case exponent still makes a float.
TEST(JsonIntegers, I64AndU32Ranges) {
  run_table<std::int64_t>({
      {"9223372036854775807", "ok:9223372036854775807"},
      {"-9223372036854775808", "ok:-9223372036854775808"},
      {"9223372036854775808", "err:invalid value: integer `9223372036854775808`, expected i64*"},
      {"-9223372036854775809", "err:invalid value: integer `-9223372036854775809`, expected i64*"},
      {"99999999999999999999999", "err:invalid value: integer `99999999999999999999999`, expected i64*"},
      {"1E2", "err:invalid type: floating point `1E2`, expected i64*"},
  });
  // -1 is an integer of the wrong range for u32, so it is an invalid value, not an invalid type.
  run_table<std::uint32_t>({
      {"0", "ok:0"},
      {"4294967295", "ok:4294967295"},
      {"4294967296", "err:invalid value: integer `4294967296`, expected u32*"},
      {"-1", "err:invalid value: integer `-1`, expected u32*"},
      {"10.5", "err:invalid type: floating point `10.5`, expected u32*"},
  });
}

// Strings write back with é as raw UTF-8, the solidus unescaped and a surrogate pair joined into
// one character; doubles accept integer tokens and write them with .0; Unit accepts each of these
// values and writes null.
TEST(JsonScalars, TextBooleanAndDoubleTakeTheirOwnKindOnly) {
  run_table<std::string>({
      {R"("a\u00e9\"\\\/\n")", "ok:\"aé\\\"\\\\/\\n\""},
      {R"("\ud83d\ude00")", "ok:\"😀\""},
      {"5", "err:invalid type: integer `5`, expected a string*"},
      {"null", "err:invalid type: null, expected a string*"},
  });
  run_table<bool>({
      {"false", "ok:false"},
      {"1", "err:invalid type: integer `1`, expected a boolean*"},
      {"\"true\"", "err:invalid type: string \"true\", expected a boolean*"},
  });
  run_table<double>({
      {"12", "ok:12.0"},
      {"-3", "ok:-3.0"},
      {"1e2", "ok:100.0"},
      {"0.1", "ok:0.1"},
      {"\"1\"", "err:invalid type: string \"1\", expected f64*"},
  });
  run_table<std::optional<std::string>>({{"null", "ok:null"}, {"\"x\"", "ok:\"x\""}, {"1", "err:*"}});
  run_table<json::Unit>({{"null", "ok:null"}, {"{}", "ok:null"}, {"[true]", "ok:null"}, {"7", "ok:null"}});
}

// Only JSON's four white-space characters may surround a value. A byte-order mark gets its own
// message, comments are refused, and 1e400 reports overflow at column 5, the end of the token.
TEST(JsonText, OnlyWhiteSpaceMaySurroundTheValue) {
  run_table<std::int32_t>({
      {" \t\r\n7 \t\r\n", "ok:7"},
      {"7 x", "err:parse error at line 1, column 3: *"},
      {"7 7", "err:parse error*"},
      {"", "err:parse error at line 1, column 1: *"},
      {"   ", "err:parse error*"},
      {"\xEF\xBB\xBF"
       "7",
       "err:expected value at line 1 column 1"},
      {"/* c */ 7", "err:parse error*"},
      {"07", "err:parse error*"},
      {"NaN", "err:parse error*"},
      {"1e400", "err:number overflow parsing '1e400' at line 1 column 5"},
  });
}

// Column 3 is the 0xFF byte itself, after the quote and the a.
TEST(JsonText, MalformedStringsAreRefusedWithReadableMessages) {
  auto bad_utf8 = json::read<std::string>("\"a\xff\"");
  ASSERT_FALSE(bad_utf8);
  EXPECT_TRUE(bad_utf8.error().message.starts_with("parse error at line 1, column 3"))
      << bad_utf8.error().message;
  // The message itself stays valid UTF-8 for the log.
  EXPECT_EQ(bad_utf8.error().message.find('\xff'), std::string::npos);

  EXPECT_FALSE(json::read<std::string>("\"tab\there\""));  // raw control character
  EXPECT_FALSE(json::read<std::string>(R"("\ud800")"));    // lone surrogate
}

TEST(JsonText, FaultsAfterALineBreakNameTheirLine) {
  auto r = json::read<std::vector<std::int32_t>>("[1,\n 2,\n \"x\"]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: string \"x\", expected i32 at line 3 column 4");
}

// The 128th opening bracket, at column 128, is the one that fails.
TEST(JsonNesting, AtMost127Levels) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::read<json::Value>(nested(127)));
  auto too_deep = json::read<json::Value>(nested(128));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded at line 1 column 128");
  // Skipped and refused values count as well; a deep text never reaches the stack's limit.
  EXPECT_FALSE(json::read<json::Value>(std::string(100000, '[')));
  EXPECT_FALSE(json::read<std::int32_t>(nested(500)));
}

// Keys sort by UTF-8 bytes, so "" comes before Z, z and then é; a later duplicate replaces the
// earlier one even when its kind differs. Numbers keep their kind: 1e2 becomes 100.0, 7.0 stays a
// float and the uint64 maximum stays an exact integer.
TEST(JsonAnyValue, ObjectsSortByKeyAndKeepTheLastDuplicate) {
  run_table<json::Value>({
      {R"({"b":1,"a":{"d":[],"c":null},"b":2})", R"(ok:{"a":{"c":null,"d":[]},"b":2})"},
      {R"([1,-2,1.5,1e2,7.0,"s",true,null,18446744073709551615])",
       R"(ok:[1,-2,1.5,100.0,7.0,"s",true,null,18446744073709551615])"},
      {R"({"é":1,"z":2,"Z":3,"":4})", R"(ok:{"":4,"Z":3,"z":2,"é":1})"},
      {R"({"k":{"x":1},"k":[2]})", R"(ok:{"k":[2]})"},
  });
}

// One bad element fails the whole list, and null is not taken as an empty one.
TEST(JsonList, ReadsEveryElementOrNothing) {
  run_table<std::vector<std::int64_t>>({
      {"[]", "ok:[]"},
      {"[1,2,3]", "ok:[1,2,3]"},
      {"[1,null]", "err:invalid type: null, expected i64*"},
      {"null", "err:invalid type: null, expected a sequence*"},
      {"{}", "err:invalid type: map, expected a sequence*"},
  });
}

// The messages are those of the text reader without the trailing position; 7.0 is refused for i64
// just as the text 5.0 is for i32.
TEST(JsonParsedValue, ReadsByTheSameRulesWithoutPositions) {
  using V = json::Value;
  EXPECT_EQ(outcome_of_value<std::int64_t>(V(-7)), "ok:-7");
  EXPECT_EQ(outcome_of_value<std::int64_t>(V(7.0)), "err:invalid type: floating point `7.0`, expected i64");
  EXPECT_EQ(outcome_of_value<std::int64_t>(V(9223372036854775808ull)),
            "err:invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(outcome_of_value<std::string>(V("7")), "ok:\"7\"");
  EXPECT_EQ(outcome_of_value<bool>(V(1)), "err:invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(outcome_of_value<json::Value>(V::parse(R"({"b":[1,{"y":2,"x":1}],"a":null})")),
            R"(ok:{"a":null,"b":[1,{"x":1,"y":2}]})");

  // The first array plus 200 wrappings makes 201 levels, past the limit of 127, and the error
  // names no position.
  V deep = V::array();
  for (int i = 0; i < 200; ++i) deep = V::array({deep});
  EXPECT_EQ(outcome_of_value<json::Value>(deep), "err:recursion limit exceeded");
}

// Whole values keep .0 up to 1e15 and switch to exponent form at 1e16; small values are written
// out at 1e-5 but as exponents at 1e-7. 9007199254740993 has no exact double, so the literal is
// already 2^53 and prints as 9007199254740992.0. Non-finite values become null.
TEST(JsonWriter, DoublesInShortestRoundTripForm) {
  struct D {
    double value;
    const char* text;
  };
  const D cases[] = {
      {12, "12.0"},
      {100, "100.0"},
      {-3, "-3.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1234.5, "1234.5"},
      {0.001234, "0.001234"},
      {1e-5, "0.00001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e17, "1e17"},
      {1.2345e20, "1.2345e20"},
      {1e22, "1e22"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const D& c : cases) {
    std::string out;
    json::write_double(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
    // Infinity and NaN are not read back, since they are written as null; every finite text must
    // read back to the identical double.
    if (std::isfinite(c.value)) {
      auto back = json::read<double>(out);
      ASSERT_TRUE(back) << out;
      EXPECT_EQ(*back, c.value) << out;
    }
  }
}

// Only the quote, backslash and bytes below 0x20 are escaped; DEL and '/' stay raw. In these cases
// each byte that breaks UTF-8 becomes one U+FFFD (EF BF BD): the truncated E4 B8 gives two, the
// encoded surrogate ED A0 80 gives three.
TEST(JsonWriter, StringsKeepUtf8AndEscapeOnlyWhatJsonRequires) {
  struct S {
    std::string in;
    std::string out;
  };
  const S cases[] = {
      {"plain", R"("plain")"},
      {"中文 ✓ 😀", "\"中文 ✓ 😀\""},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      // Bytes that are not UTF-8 cannot come from the reader; should code produce them, the
      // writer still emits valid JSON.
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const S& c : cases) {
    std::string out;
    json::write_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Whatever the writer emits must read back as a string.
    EXPECT_TRUE(json::read<std::string>(out)) << out;
  }
}
