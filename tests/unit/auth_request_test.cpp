// Request preparation and answer reading without a network: the form encoder, every builder's
// method, address, headers and body, redaction of logged addresses, lenient UTF-8 and the reader's
// log lines.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <string>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/send.hpp"
#include "auth/yudao/endpoints.hpp"
#include "auth/yudao/form_urlencoded.hpp"
#include "runtime/time.hpp"
#include "support/log_capture.hpp"
#include "ws/ws_state.hpp"

namespace auth = tovi::auth;
namespace yudao = tovi::auth::yudao;
using tovi::http::HttpRequest;
using tovi::http::HttpResponse;
using tovi::logging::Level;

namespace {

// Base address with a non-default port, so the assertions below can check that the port survives
// into every request address and into the derived ws_url and origin.
constexpr std::string_view kBase = "https://api.example.test:8443";

// Builds an AuthState for kBase with no extra CA file. create returns a value-or-error, and a
// failure is rethrown so a broken setup stops the test at once instead of being dereferenced.
std::shared_ptr<auth::AuthState> make_auth() {
  auto state = auth::AuthState::create(auth::ApiConfig{std::string(kBase), std::nullopt});
  if (!state) throw std::runtime_error(state.error());
  return *state;
}

// Joins header names in the order the request stores them, comma separated with no spaces, so one
// string comparison checks both which headers are set and their order; for example, Authorization
// then tenant-id gives "Authorization,tenant-id".
std::string header_names(const HttpRequest& r) {
  std::string out;
  for (const auto& [name, value] : r.headers) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::string header(const HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

}  // namespace

// Pins which bytes stay literal: ASCII letters, digits and *-._ pass through and space becomes
// '+'. Everything else, '~' and raw bytes such as NUL and 0xFF included, becomes %XX in uppercase
// hex. Multibyte UTF-8 is escaped byte by byte, so one three-byte character gives three escapes.
TEST(FormUrlencoded, EncodesLikeTheUrlStandard) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"*-._", "*-._"},
      {"a b+c", "a+b%2Bc"},
      {"~!'()", "%7E%21%27%28%29"},
      {"/?&=#%", "%2F%3F%26%3D%23%25"},
      {"\r\n\t", "%0D%0A%09"},
      {"张", "%E5%BC%A0"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(yudao::form_urlencode(c.in), c.out) << c.in;
  // Each name and value is encoded on its own, then joined with '=' and '&'. An empty value keeps
  // its '=', so {"a",""} yields "a=".
  EXPECT_EQ(yudao::form_urlencode(yudao::FormPairs{{"a", ""}, {"b c", "1 2"}, {"d", "x"}}), "a=&b+c=1+2&d=x");
}

// Empty filter strings still appear as empty parameters (tel=&iccid=&ownerId=). The trailing query
// flags are added by the builder, since none of the call's arguments supplies them.
TEST(Endpoints, TelInfoPageWithTheDefaultQuery) {
  auto state = make_auth();
  auto r = yudao::build_tel_info_page_request(*state, 10, 1, "", "", "", "tok");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url,
            std::string(kBase) +
                "/admin-api/sms/tel-info/pageWithTrade?pageSize=10&pageNo=1&tel=&iccid=&ownerId=&queryQQPf="
                "false&queryBindCount=true&showLastUse=true&queryLastUseDate=true");
  // Authorization comes before tenant-id, and the token is sent with a "Bearer " prefix.
  EXPECT_EQ(header_names(r), "Authorization,tenant-id");
  EXPECT_EQ(header(r, "Authorization"), "Bearer tok");
  EXPECT_EQ(header(r, "tenant-id"), "409");
  EXPECT_FALSE(r.body);
}

// The string arguments fill tel, sendTel, type, content and ownerId, so createTime stays empty in
// both calls. The second call passes the largest u32 page size and page zero, which are written in
// decimal as given. Each filter is form-encoded on its own: "138 0+1" becomes 138+0%2B1, and
// "a&b=c" becomes a%26b%3Dc, which adds no parameters.
TEST(Endpoints, SmsPageQueries) {
  auto state = make_auth();
  auto defaults = yudao::build_sms_page_request(*state, 10, 1, "", "", "", "", "", "t");
  EXPECT_EQ(defaults.url,
            std::string(kBase) +
                "/admin-api/sms/info/page?pageSize=10&pageNo=1&tel=&sendTel=&type=&content=&createTime=&"
                "ownerId=");
  auto filtered =
      yudao::build_sms_page_request(*state, 4294967295u, 0, "138 0+1", "1065", "验证码", "a&b=c", "7", "t");
  EXPECT_EQ(filtered.url,
            std::string(kBase) +
                "/admin-api/sms/info/page?pageSize=4294967295&pageNo=0&tel=138+0%2B1&sendTel=1065&type=%"
                "E9%AA%8C%E8%AF%81%E7%A0%81&content=a%26b%3Dc&createTime=&ownerId=7");
}

TEST(Endpoints, MethodsPathsHeadersAndBodies) {
  auto state = make_auth();
  struct Case {
    HttpRequest request;
    std::string method, path_and_query, headers, body;
  };
  const std::string none = "<none>";
  // JSON bodies keep the key order shown, leave non-ASCII text unescaped and escape an embedded
  // quote. Delete puts its id, negative or not, in the query. Refresh form-encodes the token into
  // the query, so '+', '/' and '=' become %2B, %2F and %3D.
  const std::vector<Case> cases{
      {yudao::build_unread_count_request(*state, "t"), "GET",
       "/admin-api/system/notify-message/get-unread-count", "Authorization,tenant-id", none},
      {yudao::build_permission_info_request(*state, "t"), "GET", "/admin-api/system/auth/get-permission-info",
       "Authorization,tenant-id", none},
      {yudao::build_dept_list_request(*state, "t"), "GET", "/admin-api/system/dept/simple-list",
       "Authorization,tenant-id", none},
      {yudao::build_dict_data_request(*state, "t"), "GET", "/admin-api/system/dict-data/simple-list",
       "Authorization,tenant-id", none},
      {yudao::build_tel_info_create_request(*state, "138", "8986", "备注", -3, "t"), "POST",
       "/admin-api/sms/tel-info/create", "Authorization,tenant-id,content-type",
       R"({"tel":"138","iccid":"8986","remark":"备注","balance":-3})"},
      {yudao::build_tel_info_update_request(*state, 42, "138", "8986", "", 0, "t"), "PUT",
       "/admin-api/sms/tel-info/update", "Authorization,tenant-id,content-type",
       R"({"id":42,"tel":"138","iccid":"8986","remark":"","balance":0})"},
      {yudao::build_tel_info_delete_request(*state, -5, "t"), "DELETE",
       "/admin-api/sms/tel-info/delete?id=-5", "Authorization,tenant-id", none},
      {yudao::build_tel_query_request(*state, "1\"3", "t"), "POST", "/admin-api/sms/tel-info/telQuery",
       "Authorization,tenant-id,content-type", R"({"tel":"1\"3"})"},
      {yudao::build_tel_bill_request(*state, "138", "t"), "POST", "/admin-api/sms/tel-info/telBill",
       "Authorization,tenant-id,content-type", R"({"tel":"138"})"},
      {yudao::build_tel_bill_sms_request(*state, "138", "t"), "POST", "/admin-api/sms/tel-info/telBillSms",
       "Authorization,tenant-id,content-type", R"({"tel":"138"})"},
      {yudao::build_tel_test_request(*state, "138", "t"), "POST", "/admin-api/sms/tel-info/telTest",
       "Authorization,tenant-id,content-type", R"({"tel":"138"})"},
      {yudao::build_login_request(*state, yudao::LoginBody{"admin", "p w"}), "POST",
       "/admin-api/system/auth/login", "tenant-id,content-type", R"({"username":"admin","password":"p w"})"},
      {yudao::build_logout_request(*state, "t"), "POST", "/admin-api/system/auth/logout",
       "Authorization,tenant-id", none},
      {yudao::build_refresh_token_request(*state, "a+b/c="), "POST",
       "/admin-api/system/auth/refresh-token?refreshToken=a%2Bb%2Fc%3D", "tenant-id", none},
  };
  // One loop covers fourteen builders, so SCOPED_TRACE tags each failure with the row's path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path_and_query);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url, std::string(kBase) + c.path_and_query);
    EXPECT_EQ(header_names(c.request), c.headers);
    EXPECT_EQ(c.request.body.value_or(none), c.body);
    if (c.headers.find("content-type") != std::string::npos) {
      EXPECT_EQ(header(c.request, "content-type"), "application/json");
    }
  }
}

// Two calls that differ only in the token must give the same address and body. The second token
// holds CR LF and a header line, and the builder copies it into the header value unchanged.
TEST(Endpoints, ASecondCallWithAnotherTokenDiffersOnlyInAuthorization) {
  auto state = make_auth();
  auto a = yudao::build_tel_info_page_request(*state, 20, 3, "1", "2", "3", "old");
  auto b = yudao::build_tel_info_page_request(*state, 20, 3, "1", "2", "3", "new\r\nX: y");
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(header(b, "Authorization"), "Bearer new\r\nX: y");  // kept as given; sending refuses it
}

// The client keeps a fixed list of twelve default headers, checked by position: index 4 is a
// referer built from the base address. ws_url swaps https for wss, keeps host and port and appends
// /infra/ws. origin is the base itself. A fresh state holds no cookie for the ws address.
TEST(AuthState, DefaultHeadersAndAddresses) {
  auto state = make_auth();
  const auto& h = state->client().default_headers();
  ASSERT_EQ(h.size(), 12u);
  EXPECT_EQ(h[4].first, "referer");
  EXPECT_EQ(h[4].second, std::string(kBase) + "/sms/info");
  EXPECT_EQ(h[6].second.size(), 65u);
  EXPECT_EQ(h[8].second, "\"Windows\"");
  EXPECT_EQ(state->ws_url(), "wss://api.example.test:8443/infra/ws");
  EXPECT_EQ(state->origin(), kBase);
  EXPECT_EQ(state->cookie_header_for(state->ws_url()), std::nullopt);
}

// Both slots start empty. set_tokens fills them together and clear_tokens empties them together.
TEST(AuthState, TokenSlots) {
  auto state = make_auth();
  EXPECT_EQ(state->get_access_token(), std::nullopt);
  EXPECT_EQ(state->get_refresh_token(), std::nullopt);
  state->set_tokens("a1", "r1");
  EXPECT_EQ(state->get_access_token(), "a1");
  EXPECT_EQ(state->get_refresh_token(), "r1");
  state->clear_tokens();
  EXPECT_EQ(state->get_access_token(), std::nullopt);
  EXPECT_EQ(state->get_refresh_token(), std::nullopt);
}

// An extra CA path that cannot be read makes create fail rather than return a state.
TEST(AuthState, UnusableExtraCaFailsToBuild) {
  auto state = auth::AuthState::create(auth::ApiConfig{std::string(kBase), "/nonexistent/ca.pem"});
  EXPECT_FALSE(state.has_value());
}

// Each non-empty refreshToken value is replaced up to the next delimiter, both '&' and ')' as
// shown, even when it holds %, '.', '*' or '+'. An empty value is left alone, but a later
// occurrence in the same string is still redacted. Text without the parameter passes through
// unchanged.
TEST(RedactUrl, HidesEveryRefreshTokenValue) {
  EXPECT_EQ(auth::redact_url("https://h/p?refreshToken=ab%2Bc.d_e-f*g+h&x=1"),
            "https://h/p?refreshToken=<redacted>&x=1");
  EXPECT_EQ(auth::redact_url("url: https://h/p?refreshToken=abc): cause"),
            "url: https://h/p?refreshToken=<redacted>): cause");
  EXPECT_EQ(auth::redact_url("a?refreshToken=&b?refreshToken=zz"),
            "a?refreshToken=&b?refreshToken=<redacted>");
  EXPECT_EQ(auth::redact_url("https://h/p?id=5"), "https://h/p?id=5");
}

// Counts replacements per broken sequence. A truncated but valid start, such as E5 BC, is replaced
// once as a whole. A byte that cannot continue the sequence at that point gets its own
// replacement, so the three bytes of ED A0 80 give three and the four bytes of F4 90 80 80 give
// four. A NUL byte is kept.
TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"张三", "张三"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a" + r + "z"},
      {"\xC0\xAF", r + r},                  // overlong lead byte, then a lone continuation
      {"\xE5\xBC", r},                      // truncated at the end: one replacement
      {"\xE5\xBCx", r + "x"},               // truncated before an ASCII byte
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated four-byte sequence
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::decode_utf8_lossy(c.in), c.out);
    // is_well_formed_utf8 must agree with the decoder: input counts as well-formed exactly when
    // lossy decoding leaves it unchanged, which every row checks.
    EXPECT_EQ(auth::is_well_formed_utf8(c.in), c.in == c.out) << c.out;  // answers kept as they came
  }
}

// answer builds a status-200 response that holds only a body, so a test changes just the body,
// status or body_error it cares about. cap records log lines for the whole test, and kTarget is
// the log target the reader's warnings go to.
class ReadApiResponse : public ::testing::Test {
 protected:
  static HttpResponse answer(std::string body) {
    HttpResponse r;
    r.status = 200;
    r.body = std::move(body);
    return r;
  }
  tovi::test::LogCapture cap;
  static constexpr std::string_view kTarget = "tovi_lib::auth::errors";
};

// For Unit, an envelope whose data is absent, null, a bool, an object or a string reads as success
// and logs nothing. Only a body that is not valid JSON fails, and it logs one warning that starts
// with the operation name passed in.
TEST_F(ReadApiResponse, UnitPayloadTakesAnyDataAndDropsIt) {
  // The backend answers sign-out and deletions with "data": true.
  for (const auto* body :
       {R"({"code":0,"data":null,"msg":""})", R"({"code":0,"msg":""})", R"({"code":0,"data":true,"msg":""})",
        R"({"code":0,"data":{"a":[1,{"b":2}]},"msg":""})", R"({"code":0,"data":"done","msg":""})"}) {
    SCOPED_TRACE(body);
    auto read = auth::read_api_response<auth::Unit>(answer(body), "logout");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, 0);
  }
  EXPECT_TRUE(cap.messages().empty());
  // What is not an envelope stays unreadable.
  EXPECT_FALSE(auth::read_api_response<auth::Unit>(answer(R"({"code":0,"data":tru,"msg":""})"), "logout"));
  ASSERT_EQ(cap.messages(Level::Warn).size(), 1u);
  EXPECT_TRUE(cap.messages(Level::Warn)[0].starts_with("[auth] logout parse response failed: "));
}

// The expected line is rebuilt from the JSON reader's own error for the same lossy-decoded body,
// so the check pins the format and not the parser's wording. The snippet counts characters, not
// bytes: a body of 1000 three-byte characters gives substr(0, 900), which is 300 characters.
// Invalid bytes show as the replacement sequence, an empty body gives an empty snippet, and a
// valid envelope followed by text still fails.
TEST_F(ReadApiResponse, ParseLineCarriesTheReadersMessageAndA300CharacterSnippet) {
  std::string chinese;
  for (int i = 0; i < 1000; ++i) chinese += "错";
  struct Case {
    std::string body;
    std::string snippet;
  };
  const std::vector<Case> cases{
      {"", ""},
      {chinese, chinese.substr(0, 900)},
      {R"({"code":0,"data":1,"msg":""} x)", R"({"code":0,"data":1,"msg":""} x)"},
      {"<html>\xFF</html>", "<html>\xEF\xBF\xBD</html>"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so each contains check sees only this row's line.
    cap.clear();
    EXPECT_FALSE(auth::read_api_response<std::int64_t>(answer(c.body), "sms_list"));
    auto reader = tovi::json::read<auth::YudaoResp<std::int64_t>>(auth::decode_utf8_lossy(c.body));
    ASSERT_FALSE(reader);
    EXPECT_TRUE(cap.contains(
        Level::Warn, kTarget,
        "[auth] sms_list parse response failed: " + reader.error().message + ", snippet: " + c.snippet))
        << c.body.substr(0, 40);
  }
}

// With body_error set, the reader fails even though the body is a valid envelope. It logs a
// request failure, not a parse failure, with the refresh token in the error's address redacted.
TEST_F(ReadApiResponse, ABrokenBodyIsLoggedAsARequestFailure) {
  auto r = answer(R"({"code":0,"data":1,"msg":""})");
  r.body_error = tovi::http::HttpError{"body", "https://h/x?refreshToken=secret", "connection reset"};
  EXPECT_FALSE(auth::read_api_response<std::int64_t>(r, "refresh_token"));
  EXPECT_TRUE(
      cap.contains(Level::Warn, kTarget,
                   "[auth] refresh_token: read body request failed: http client error (kind: body, url: "
                   "https://h/x?refreshToken=<redacted>): connection reset"));
}

// The HTTP status is not read: a 401 response holding a readable envelope decodes as success, and
// the backend's code and msg reach the caller in the result.
TEST_F(ReadApiResponse, StatusIsNotLookedAt) {
  auto r = answer(R"({"code":401,"msg":"账号未登录"})");
  r.status = 401;
  auto decoded = auth::read_api_response<std::int64_t>(r, "x");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code, 401);
  EXPECT_EQ(decoded->msg, "账号未登录");
}

// set_app_handle keeps the first handle it is given; a second call does not replace it.
// wake_reconnect then reaches only the WsState managed by that first handle. A wake-up with nobody
// waiting is kept for exactly one later wait.
TEST(AuthState, TheFirstApplicationHandleStaysAndWakesThePushService) {
  tovi::rt::Runtime runtime(2);
  auto state = make_auth();
  state->wake_reconnect();  // before the setup step: nothing happens

  auto first = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"a", "a", "0"}, runtime);
  auto second = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"b", "b", "0"}, runtime);
  auto first_ws = std::make_shared<tovi::ws::WsState>();
  auto second_ws = std::make_shared<tovi::ws::WsState>();
  first->states().manage(first_ws);
  second->states().manage(second_ws);
  state->set_app_handle(first);
  state->set_app_handle(second);
  EXPECT_EQ(state->app_handle(), first);

  // Nobody waits yet: the wake-up is kept and ends the next wait at once.
  state->wake_reconnect();
  // Races the WsState's wake notification against a 300 ms sleep on the runtime and reports
  // whether the notification finished first.
  auto woken = [&runtime](std::shared_ptr<tovi::ws::WsState> ws) {
    return runtime.block_on_fn([ws]() -> tovi::rt::Task<bool> {
      using namespace boost::asio::experimental::awaitable_operators;
      auto r = co_await (ws->wake->notified() || tovi::rt::sleep(std::chrono::milliseconds(300)));
      co_return r.index() == 0;
    });
  };
  EXPECT_TRUE(woken(first_ws));
  EXPECT_FALSE(woken(first_ws)) << "the kept wake-up is used up";
  // The second handle was never kept, so its WsState receives no wake-up and the wait runs out.
  EXPECT_FALSE(woken(second_ws));
}
