// The SMS list and the two lookups against the fake backend: the query as sent, each outcome's
// answer, the token renewal, and the dictionary cache.
#include <gtest/gtest.h>

#include <future>

#include "support/backend_command_test.hpp"
#include "support/log_capture.hpp"

using tovi::logging::Level;
using tovi::test::BackendCommandTest;
using tovi::test::CallOutcome;
using tovi::test::FakeBackend;
using Kind = CallOutcome::Kind;

namespace {

// The fake records each request's path and query separately, so these paths carry no query string
// and match the recorded path exactly.
constexpr const char* kSmsPage = "/admin-api/sms/info/page";
// Tests count the requests recorded for this path to tell a cache hit (count unchanged) from a
// real fetch (count up by one).
constexpr const char* kDict = "/admin-api/system/dict-data/simple-list";
constexpr const char* kDept = "/admin-api/system/dept/simple-list";

using SmsListCommand = BackendCommandTest;

// The expected strings fix the wire format. Fields go out in the order pageSize, pageNo, tel,
// sendTel, type, content, createTime, ownerId. Absent fields are sent with empty values. A space
// becomes '+'. In content, '&', '=', '/' and UTF-8 bytes are percent-encoded, so the "&x=1" inside
// it stays part of the content value and does not become a field.
TEST_F(SmsListCommand, QueryIsEncodedAsRead) {
  sign_in_directly();
  struct Case {
    const char* args;
    const char* query;
  };
  // By position, [5,3,"","1069"] fills pageSize=5, pageNo=3, tel empty and sendTel=1069; the
  // remaining fields still go out empty.
  const std::vector<Case> cases = {
      {R"({"query":{}})", "pageSize=10&pageNo=1&tel=&sendTel=&type=&content=&createTime=&ownerId="},
      {R"({"query":{"pageNo":2,"pageSize":20,"tel":"138 00","type":"1","content":"码&x=1/验证","ownerId":"100"}})",
       "pageSize=20&pageNo=2&tel=138+00&sendTel=&type=1&content=%E7%A0%81%26x%3D1%2F%E9%AA%8C%E8%AF%81&"
       "createTime=&ownerId=100"},
      // The array form fills fields by position.
      {R"({"query":[5,3,"","1069"]})",
       "pageSize=5&pageNo=3&tel=&sendTel=1069&type=&content=&createTime=&ownerId="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Resetting clears the previous case's recorded requests, which lets the size check below
    // expect exactly one. The sign-in after it supplies the tokens that the Authorization header
    // is compared with.
    fake().reset();
    auto tokens = sign_in_directly();
    auto answer = core().call("sms_list", c.args).answer();
    EXPECT_EQ(answer["code"], 0);
    auto sent = requests_to(kSmsPage);
    // Exactly one request also shows that this call made no retry or renewal.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + tokens.access);
  }
}

// With the unscripted sample data, list holds one page of 100 while total counts all 320 matching
// messages; the reply's msg is the client's own "ok".
TEST_F(SmsListCommand, AnswersThePageWithOk) {
  sign_in_directly();
  auto answer = core().call("sms_list", R"({"query":{"pageSize":100}})").answer();
  EXPECT_EQ(answer["code"], 0);
  EXPECT_EQ(answer["msg"], "ok");
  EXPECT_EQ(answer["data"]["list"].size(), 100u);
  EXPECT_EQ(answer["data"]["total"], 320);
  const auto& first = answer["data"]["list"][0];
  // Only the presence of each key is checked, so a key holding null still passes.
  for (auto key : {"id", "tel", "sendTel", "type", "content", "createTime", "ownerId"})
    EXPECT_TRUE(first.contains(key)) << key;
}

// Each case feeds one backend reply and expects the exact answer text. A code-0 page keeps its
// data and gets msg "ok". A nonzero backend code becomes -1 with the command's own text. Null or
// missing data is a separate failure. A page without total gets the same text as a 502 HTML page.
// A dropped connection gets its own network text.
TEST_F(SmsListCommand, EachOutcomeHasItsAnswer) {
  struct Case {
    const char* name;
    FakeBackend::Answer answer;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"empty page",
       {200, {}, R"({"code":0,"data":{"list":[],"total":0},"msg":"查询成功"})"},
       R"({"code":0,"data":{"list":[],"total":0},"msg":"ok"})"},
      {"refused",
       {200, {}, R"({"code":500,"data":null,"msg":"系统异常"})"},
       R"({"code":-1,"data":null,"msg":"短信列表查询失败"})"},
      {"no data",
       {200, {}, R"({"code":0,"data":null,"msg":""})"},
       R"({"code":-1,"data":null,"msg":"返回数据为空"})"},
      {"data missing",
       {200, {}, R"({"code":0,"msg":""})"},
       R"({"code":-1,"data":null,"msg":"返回数据为空"})"},
      {"page without total",
       {200, {}, R"({"code":0,"data":{"list":[]},"msg":""})"},
       R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})"},
      {"server error page",
       {502, {{"content-type", "text/html"}}, "<html>bad gateway</html>"},
       R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})"},
      {"dropped", dropped(), R"({"code":-1,"data":null,"msg":"网络请求失败，请稍后重试"})"},
  };
  sign_in_directly();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One queued reply per case, consumed by the single call below, so cases do not leak into each
    // other.
    fake().queue("GET", kSmsPage, c.answer);
    // A fresh capture per case means it holds only this call's log lines.
    tovi::test::LogCapture cap;
    EXPECT_EQ(core().call("sms_list", R"({"query":{}})").text, c.expected);
    // Only the refused case is checked for the warning that carries the backend's own code and
    // msg.
    if (std::string(c.name) == "refused") {
      EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::auth::errors",
                               "[auth] sms_list biz error: code=500, msg=系统异常"))
          << testing::PrintToString(cap.messages());
    }
  }
  // Once the limit is used up, the answer's code is 429 rather than -1, which keeps it apart from
  // backend failures.
  exhaust_rate_limit();
  EXPECT_EQ(core().call("sms_list", R"({"query":{}})").text,
            R"({"code":429,"data":null,"msg":"操作过于频繁，请稍后再试"})");
}

// The first request goes out with the expired token and is refused. The client renews and sends
// the request again. The caller sees only the second reply's data, so the answer has code 0 and 3
// entries, not the 401.
TEST_F(SmsListCommand, ExpiredTokenIsRenewedAndOnlyTheRepeatAnswers) {
  auto old_tokens = sign_in_directly();
  fake().expire_access_tokens();
  auto answer = core().call("sms_list", R"({"query":{"pageSize":3,"tel":"138"}})").answer();
  EXPECT_EQ(answer["code"], 0);
  EXPECT_EQ(answer["data"]["list"].size(), 3u);
  auto sent = requests_to(kSmsPage);
  ASSERT_EQ(sent.size(), 2u);
  // The repeat carries the same query as the first attempt, so pageSize=3 and tel=138 survive the
  // renewal.
  EXPECT_EQ(sent[0].query, sent[1].query);
  auto renewed = core().auth().get_access_token();
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, old_tokens.access);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + *renewed);
}

// When both tokens are expired, renewal itself fails. The command answers 401 and one force-logout
// event is raised. sms_session then reports that no session is held.
TEST_F(SmsListCommand, FailedRenewalSignsOut) {
  sign_in_directly();
  fake().expire_access_tokens();
  fake().expire_refresh_tokens();
  EXPECT_EQ(core().call("sms_list", R"({"query":{}})").text, R"({"code":401,"data":null,"msg":"未登录"})");
  EXPECT_EQ(core().event_count("force-logout"), 1u);
  EXPECT_EQ(core().call("sms_session").text, R"({"code":0,"data":false,"msg":"ok"})");
}

using LookupCommands = BackendCommandTest;

// Filtering on dictType is an exact string match. A different case, a leading or trailing space,
// an empty string or an unknown type each yield zero entries with code 0, not a failure. Every
// call after the first is served without a new request.
TEST_F(LookupCommands, DictionaryIsFetchedOnceAndFilteredExactly) {
  // Signed out, the first call cannot fetch.
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"sms_phone_status"})").text,
            R"({"code":401,"data":null,"msg":"未登录"})");
  // When signed out, the call fails before any request to the dictionary endpoint goes out.
  EXPECT_TRUE(requests_to(kDict).empty());

  sign_in_directly();
  auto answer = core().call("lookup_dict_data", R"({"dictType":"sms_phone_status"})").answer();
  EXPECT_EQ(answer["code"], 0);
  ASSERT_EQ(answer["data"].size(), 4u);
  // Entries keep the backend's order: for sms_phone_status, values "0" to "3" come back in
  // sequence.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(answer["data"][i]["value"], std::to_string(i));  // backend order
  // A field the backend left out comes back as null rather than being dropped.
  EXPECT_EQ(answer["data"][3]["cssClass"], nullptr);
  EXPECT_EQ(requests_to(kDict).size(), 1u);

  struct Case {
    const char* type;
    std::size_t entries;
  };
  for (auto c : std::vector<Case>{{"sms_type", 3},
                                  {"SMS_TYPE", 0},
                                  {" sms_type", 0},
                                  {"sms_type ", 0},
                                  {"", 0},
                                  {"no_such_type", 0}}) {
    SCOPED_TRACE(c.type);
    auto args = nlohmann::json{{"dictType", c.type}}.dump();
    auto a = core().call("lookup_dict_data", args).answer();
    EXPECT_EQ(a["code"], 0);
    EXPECT_EQ(a["data"].size(), c.entries);
  }
  // Served from the cache, also after sign-out.
  ASSERT_EQ(core().call("sms_logout").kind, Kind::answered);
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"common_status"})").answer()["data"].size(), 2u);
  EXPECT_EQ(requests_to(kDict).size(), 1u);
}

// A refused first fetch leaves nothing stored. The next call therefore fetches again, making the
// second request, and gets the unscripted backend's 3 sms_type entries.
TEST_F(LookupCommands, FailedFirstFetchStoresNothing) {
  sign_in_directly();
  answer_next("GET", kDict, R"({"code":500,"data":null,"msg":"系统异常"})");
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"sms_type"})").text,
            R"({"code":-1,"data":null,"msg":"获取字典数据失败"})");
  EXPECT_FALSE(core().lookup().cached());
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"sms_type"})").answer()["data"].size(), 3u);
  EXPECT_EQ(requests_to(kDict).size(), 2u);
}

// A code-0 reply with null data is stored as an empty list. The second call is answered from it
// without a request, and cached() holds an empty DictList rather than nothing.
TEST_F(LookupCommands, AbsentDictionaryIsStoredAsEmpty) {
  sign_in_directly();
  answer_next("GET", kDict, R"({"code":0,"data":null,"msg":""})");
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"sms_type"})").text,
            R"({"code":0,"data":[],"msg":"ok"})");
  EXPECT_EQ(core().call("lookup_dict_data", R"({"dictType":"sms_type"})").text,
            R"({"code":0,"data":[],"msg":"ok"})");
  EXPECT_EQ(requests_to(kDict).size(), 1u);
  EXPECT_EQ(core().lookup().cached(),
            std::optional<tovi::auth::lookup::DictList>(tovi::auth::lookup::DictList{}));
}

// Both calls start before either stores a result, so each finds the cache empty and fetches on its
// own. Concurrent misses are not merged, and the backend records two requests, both served by the
// same queued reply.
TEST_F(LookupCommands, CallsOnAnEmptyCacheEachFetch) {
  sign_in_directly();
  FakeBackend::Answer slow{200, {}, R"({"code":0,"data":[],"msg":""})", 400, false, 2};
  fake().queue("GET", kDict, slow);
  auto a =
      std::async(std::launch::async, [&] { return core().call("lookup_dict_data", R"({"dictType":"x"})"); });
  auto b =
      std::async(std::launch::async, [&] { return core().call("lookup_dict_data", R"({"dictType":"x"})"); });
  EXPECT_EQ(a.get().text, R"({"code":0,"data":[],"msg":"ok"})");
  EXPECT_EQ(b.get().text, R"({"code":0,"data":[],"msg":"ok"})");
  EXPECT_EQ(requests_to(kDict).size(), 2u);
}

// Department lists are never cached: three calls make three requests. Unlike sms_list, a code-0
// reply with null data becomes an empty list with code 0, while a nonzero code becomes -1 with the
// command's failure text.
TEST_F(LookupCommands, DepartmentsAreFetchedOnEveryCall) {
  sign_in_directly();
  auto answer = core().call("lookup_dept_list").answer();
  EXPECT_EQ(answer["code"], 0);
  EXPECT_EQ(answer["data"].size(), 7u);
  EXPECT_TRUE(answer["data"][0].contains("parentId"));
  answer_next("GET", kDept, R"({"code":0,"data":null,"msg":""})");
  EXPECT_EQ(core().call("lookup_dept_list").text, R"({"code":0,"data":[],"msg":"ok"})");
  answer_next("GET", kDept, R"({"code":1,"data":[],"msg":"x"})");
  EXPECT_EQ(core().call("lookup_dept_list").text, R"({"code":-1,"data":null,"msg":"获取部门列表失败"})");
  EXPECT_EQ(requests_to(kDept).size(), 3u);
}

}  // namespace
