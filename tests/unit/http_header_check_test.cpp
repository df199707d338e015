// What the HTTP client refuses to send: methods and header fields that HTTP forbids.
#include <gtest/gtest.h>

#include "http/header_check.hpp"

using tovi::http::check_method_and_headers;
using tovi::http::HeaderList;

// Tabs, empty values, quotes and bytes at 0x80 and above pass, and a method with no headers passes
// too.
TEST(HeaderCheck, AcceptsOrdinaryHeaders) {
  HeaderList headers{{"accept", "*/*"},
                     {"sec-ch-ua", R"("Google Chrome";v="149", "Chromium";v="149", "Not)A;Brand";v="24")"},
                     {"Authorization", "Bearer abc.def"},
                     {"x-empty", ""},
                     {"x-tab", "a\tb"},
                     {"x-utf8", "\xe4\xb8\xad"}};
  EXPECT_EQ(check_method_and_headers("GET", headers), std::nullopt);
  EXPECT_EQ(check_method_and_headers("DELETE", {}), std::nullopt);
}

// The offset counts from the start of the value: in "Bearer secret\r\n" the carriage return is
// byte 13. A bad name is quoted with its control bytes written as \x escapes, while a bad value is
// never echoed, which the search for "secret" enforces.
TEST(HeaderCheck, RefusesForbiddenBytesWithoutShowingTheValue) {
  struct Case {
    std::string name, value, expected_fragment;
  };
  const Case cases[] = {
      {"Authorization", "Bearer secret\r\nX-Evil: 1", "0x0d at offset 13"},
      {"Authorization", "Bearer secret\n", "0x0a"},
      {"Authorization", std::string("Bearer \0secret", 14), "0x00"},
      {"x", "bell\x07", "0x07"},
      {"x", "del\x7f", "0x7f"},
      {"bad name", "v", "invalid header name \"bad name\""},
      {"bad:name", "v", "invalid header name"},
      {"", "v", "invalid header name"},
      {"x\r\ny", "v", "invalid header name \"x\\x0d\\x0ay\""},
  };
  for (const auto& c : cases) {
    // The valid accept header comes first, so the check must look past it.
    HeaderList headers{{"accept", "*/*"}, {c.name, c.value}};
    auto fault = check_method_and_headers("GET", headers);
    ASSERT_TRUE(fault.has_value()) << c.name;
    EXPECT_NE(fault->find(c.expected_fragment), std::string::npos) << *fault;
    EXPECT_EQ(fault->find("secret"), std::string::npos) << *fault;
  }
}

// An empty method is refused as well as one carrying spaces and CRLF.
TEST(HeaderCheck, RefusesAMethodThatIsNotAToken) {
  EXPECT_TRUE(check_method_and_headers("GET /x HTTP/1.1\r\n", {}).has_value());
  EXPECT_TRUE(check_method_and_headers("", {}).has_value());
}
