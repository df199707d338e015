// Keeping tokens and the password out of log lines: which keys are secrets, addresses, answer
// snippets (whole or cut short) and the reader's fault texts.
#include <gtest/gtest.h>

#include "auth/secrets.hpp"

namespace auth = tovi::auth;

namespace {

// Matching ignores case and finds "token" or "password" anywhere in the key, so "TOKEN",
// "x_token_y" and "newPassword" are secret. Shorter fragments such as "tok" and "pass", and the
// empty key, are not.
TEST(Secrets, KeysHoldingTokenOrPassword) {
  for (const char* key :
       {"accessToken", "refreshToken", "token", "TOKEN", "password", "newPassword", "x_token_y"})
    EXPECT_TRUE(auth::is_secret_key(key)) << key;
  for (const char* key : {"userId", "tok", "pass", "code", ""}) EXPECT_FALSE(auth::is_secret_key(key)) << key;
}

// Each secret query value becomes <redacted>, while the key and the other parameters stay. The
// value ends at '&' or at a character such as ')', and encoded characters like %2B, %26 or '+'
// count as part of it. An empty value such as password= is left as it is.
TEST(Secrets, AddressesLoseEverySecretQueryValue) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : {
           Case{"https://h/p?refreshToken=ab%2Bc&x=1", "https://h/p?refreshToken=<redacted>&x=1"},
           Case{"wss://h/infra/ws?token=a%26b+c", "wss://h/infra/ws?token=<redacted>"},
           Case{"url: https://h/p?accessToken=abc): cause",
                "url: https://h/p?accessToken=<redacted>): cause"},
           Case{"a?password=&b?tokenx=zz", "a?password=&b?tokenx=<redacted>"},
           Case{"https://h/p?id=5&tel=13800", "https://h/p?id=5&tel=13800"},
       }) {
    EXPECT_EQ(auth::redact_url(c.in), c.out);
  }
}

// The value after a secret member key is replaced, whether it is a string, a number or null.
// Secret words appearing as values or array elements stay. Inside a secret object, the inner
// secret member's value is replaced. Text that is not JSON passes through unchanged.
TEST(Secrets, AnswerTextsLoseTheValuesOfSecretMembers) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (
      const auto& c : {
          Case{
              R"({"code":0,"data":{"accessToken":"a1","refreshToken":"r\"2","userId":"7"},"msg":""})",
              R"({"code":0,"data":{"accessToken":"<redacted>","refreshToken":"<redacted>","userId":"7"},"msg":""})"},
          Case{R"({"password" : 123456, "token":null})", R"({"password" : <redacted>, "token":<redacted>})"},
          Case{R"({"msg":"accessToken","x":["token",1]})", R"({"msg":"accessToken","x":["token",1]})"},
          Case{R"({"token":{"accessToken":"deep"}})", R"({"token":{"accessToken":"<redacted>"}})"},
          // Cut short in the middle of a value: the rest is hidden too.
          Case{R"({"data":{"accessToken":"abcdef)", R"({"data":{"accessToken":"<redacted>)"},
          Case{R"(<html>token: abc</html>)", R"(<html>token: abc</html>)"},
      }) {
    EXPECT_EQ(auth::redact_json_text(c.in), c.out);
  }
}

TEST(Secrets, FaultTextsLoseTheValuesTheyQuote) {
  const std::string long_token(150, 'k');
  const std::string text =
      R"({"data":{"accessToken":12345678,"refreshToken":")" + long_token + R"(","userId":1}})";
  // Collects the values of secret members, here the number and the 150-byte token.
  const auto values = auth::secret_values(text);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(auth::scrub("invalid type: integer `12345678`, expected a string at line 1 column 32", values),
            "invalid type: integer `<redacted>`, expected a string at line 1 column 32");
  // The reader quotes at most 100 bytes of a string.
  EXPECT_EQ(
      auth::scrub("invalid type: string \"" + long_token.substr(0, 100) + "...\", expected i64", values),
      "invalid type: string \"<redacted>...\", expected i64");
}

}  // namespace
