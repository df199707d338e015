// The phone-card commands against the fake backend: list, delete, create/update and the four number
// queries, with the requests as sent and each outcome's answer.
#include <gtest/gtest.h>

#include "support/backend_command_test.hpp"

using tovi::test::BackendCommandTest;
using tovi::test::FakeBackend;

namespace {

// Each path is compared with the recorded request path; the queries sent to it are checked as
// whole strings.
constexpr const char* kPage = "/admin-api/sms/tel-info/pageWithTrade";
constexpr const char* kDelete = "/admin-api/sms/tel-info/delete";
constexpr const char* kCreate = "/admin-api/sms/tel-info/create";
constexpr const char* kUpdate = "/admin-api/sms/tel-info/update";
// kBad is the answer whenever the backend's reply does not have the expected shape: a page without
// total, a truncated body, or data of the wrong JSON type.
constexpr const char* kBad = R"({"code":-1,"data":null,"msg":"服务响应异常，请稍后重试"})";

// Each test here starts signed in, so every command runs with a live access token.
class TelInfoCommands : public BackendCommandTest {
 protected:
  void SetUp() override {
    BackendCommandTest::SetUp();
    sign_in_directly();
  }
  // call returns the raw answer text, so comparisons cover key order and exact spelling, not just
  // parsed values.
  std::string call(const char* command, const std::string& args) { return core().call(command, args).text; }
};

// Defaults go out in a fixed order: pageSize=10, pageNo=1, empty tel, iccid and ownerId, then four
// flags fixed at false, true, true, true.
TEST_F(TelInfoCommands, ListSendsDefaultsAndPassesCardsThrough) {
  auto answer = core().call("tel_info_list", R"({"query":{}})").answer();
  auto sent = requests_to(kPage);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query,
            "pageSize=10&pageNo=1&tel=&iccid=&ownerId=&queryQQPf=false&queryBindCount=true&showLastUse=true&"
            "queryLastUseDate=true");
  EXPECT_EQ(answer["code"], 0);
  // total counts all 36 sample cards, while list holds only the default page of 10.
  EXPECT_EQ(answer["data"]["total"], 36);
  ASSERT_EQ(answer["data"]["list"].size(), 10u);
  // Undeclared keys of a card reach the page.
  EXPECT_TRUE(answer["data"]["list"][0].contains("bindCount"));

  // With the same endpoint, three replies map to three different answers. Null data gives the
  // empty-data text. A page without total gives kBad. Code 500 gives the list failure text even
  // though its data is well formed.
  answer_next("GET", kPage, R"({"code":0,"data":null,"msg":""})");
  EXPECT_EQ(call("tel_info_list", R"({"query":{}})"), R"({"code":-1,"data":null,"msg":"返回数据为空"})");
  answer_next("GET", kPage, R"({"code":0,"data":{"list":[]},"msg":""})");
  EXPECT_EQ(call("tel_info_list", R"({"query":{}})"), kBad);
  answer_next("GET", kPage, R"({"code":500,"data":{"list":[],"total":0},"msg":"x"})");
  EXPECT_EQ(call("tel_info_list", R"({"query":{}})"), R"({"code":-1,"data":null,"msg":"卡片列表查询失败"})");
}

// By position, [1] sets pageSize to 1, so the first card's id is a real one that the backend can
// delete.
TEST_F(TelInfoCommands, DeleteSendsTheIdAndAnswersNullData) {
  auto first = core().call("tel_info_list", R"({"query":[1]})").answer();
  auto id = first["data"]["list"][0]["id"].get<std::int64_t>();
  EXPECT_EQ(call("tel_info_delete", nlohmann::json{{"id", id}}.dump()),
            R"({"code":0,"data":null,"msg":"ok"})");
  // A negative id goes out unchanged; the backend's refusal is the failure text.
  EXPECT_EQ(call("tel_info_delete", R"({"id":-7})"), R"({"code":-1,"data":null,"msg":"删除失败"})");
  // Both deletions went out as DELETE requests with the id as the only query field, the real id
  // first and -7 second.
  auto sent = requests_to(kDelete);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].query, "id=" + std::to_string(id));
  EXPECT_EQ(sent[1].query, "id=-7");

  // Whether data is absent or true, a code-0 deletion reply is answered with null data.
  answer_next("DELETE", kDelete, R"({"code":0,"msg":""})");
  EXPECT_EQ(call("tel_info_delete", R"({"id":1})"), R"({"code":0,"data":null,"msg":"ok"})");
  // The backend's own answer to a deletion carries true: the delete happened.
  answer_next("DELETE", kDelete, R"({"code":0,"data":true,"msg":""})");
  EXPECT_EQ(call("tel_info_delete", R"({"id":1})"), R"({"code":0,"data":null,"msg":"ok"})");
  // A truncated body cannot be parsed and is answered with kBad, not with the deletion failure
  // text.
  answer_next("DELETE", kDelete, R"({"code":0,"data":tru)");
  EXPECT_EQ(call("tel_info_delete", R"({"id":1})"), kBad);
}

// The backend's data is mapped as follows. true and false pass through. null and an absent key
// both become false. A number, a string or an object gives kBad. Every case runs through both
// create (POST) and update (PUT), and the backend's msg "saved" is replaced by "ok".
TEST_F(TelInfoCommands, CreateAndUpdateAnswerTheBackendsBoolean) {
  struct Case {
    const char* data;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {R"("data":true,)", R"({"code":0,"data":true,"msg":"ok"})"},
      {R"("data":false,)", R"({"code":0,"data":false,"msg":"ok"})"},
      {R"("data":null,)", R"({"code":0,"data":false,"msg":"ok"})"},
      {"", R"({"code":0,"data":false,"msg":"ok"})"},
      {R"("data":1,)", kBad},
      {R"("data":"true",)", kBad},
      {R"("data":{},)", kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    answer_next("POST", kCreate, std::string(R"({"code":0,)") + c.data + R"("msg":"saved"})");
    // The arguments are sent as given. The empty strings, the negative balance and the padded
    // remark reach the body byte for byte, as the checks below show, with key order unchanged and
    // nothing trimmed.
    EXPECT_EQ(call("tel_info_create", R"({"tel":"","iccid":"","remark":"","balance":-5})"), c.expected);
    answer_next("PUT", kUpdate, std::string(R"({"code":0,)") + c.data + R"("msg":"saved"})");
    EXPECT_EQ(call("tel_info_update", R"({"id":0,"tel":"1","iccid":"","remark":" r ","balance":0})"),
              c.expected);
  }
  auto created = requests_to(kCreate);
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0].method, "POST");
  EXPECT_EQ(created[0].body, R"({"tel":"","iccid":"","remark":"","balance":-5})");
  auto updated = requests_to(kUpdate);
  ASSERT_FALSE(updated.empty());
  EXPECT_EQ(updated[0].method, "PUT");
  EXPECT_EQ(updated[0].body, R"({"id":0,"tel":"1","iccid":"","remark":" r ","balance":0})");

  // Unscripted: the backend stores the card; a taken number is a business failure.
  EXPECT_EQ(call("tel_info_create", R"({"tel":"19900000001","iccid":"8986","remark":"new","balance":12})"),
            R"({"code":0,"data":true,"msg":"ok"})");
  // The number was stored by the call above, so the same create now fails with the create failure
  // text.
  EXPECT_EQ(call("tel_info_create", R"({"tel":"19900000001","iccid":"8986","remark":"new","balance":12})"),
            R"({"code":-1,"data":null,"msg":"新增失败"})");
  // An id the backend has no card for makes the update fail.
  EXPECT_EQ(call("tel_info_update", R"({"id":999999,"tel":"1","iccid":"","remark":"","balance":1})"),
            R"({"code":-1,"data":null,"msg":"更新失败"})");
}

// Every query POSTs the body {"tel":""} and maps the reply by type. Bind query passes any non-null
// data. An object comes back with keys sorted at every level, so z,b,a becomes a,b,z and nested
// y,a becomes a,y. Bill and bill SMS need a string, so 12.5 gives kBad. Number test keeps code,
// desc, number and extend. It adds prov, city and isp_name to extend as null when absent, keeps
// extend's other keys, and drops "more". A data object with only desc gives kBad.
TEST_F(TelInfoCommands, NumberQueriesAnswerTheBackendsData) {
  struct Case {
    const char* command;
    const char* path;
    const char* backend;  // the queued answer, or null for the unscripted backend
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery", R"({"code":0,"data":true,"msg":"x"})",
       R"({"code":0,"data":true,"msg":"ok"})"},
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery", R"({"code":0,"data":false,"msg":""})",
       R"({"code":0,"data":false,"msg":"ok"})"},
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery",
       R"({"code":0,"data":{"z":1,"b":{"y":2,"a":[]},"a":""},"msg":""})",
       R"({"code":0,"data":{"a":"","b":{"a":[],"y":2},"z":1},"msg":"ok"})"},
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery", R"({"code":0,"data":null,"msg":""})",
       R"({"code":-1,"data":null,"msg":"返回数据为空"})"},
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery", R"({"code":0,"msg":""})",
       R"({"code":-1,"data":null,"msg":"返回数据为空"})"},
      {"tel_info_bind_query", "/admin-api/sms/tel-info/telQuery", R"({"code":500,"data":true,"msg":"x"})",
       R"({"code":-1,"data":null,"msg":"绑定查询失败"})"},
      {"tel_info_bill", "/admin-api/sms/tel-info/telBill", R"({"code":0,"data":"12.50","msg":""})",
       R"({"code":0,"data":"12.50","msg":"ok"})"},
      {"tel_info_bill", "/admin-api/sms/tel-info/telBill", R"({"code":0,"data":12.5,"msg":""})", kBad},
      {"tel_info_bill", "/admin-api/sms/tel-info/telBill", R"({"code":500,"data":null,"msg":"x"})",
       R"({"code":-1,"data":null,"msg":"话费查询失败"})"},
      {"tel_info_bill_sms", "/admin-api/sms/tel-info/telBillSms", R"({"code":0,"data":"已发送","msg":""})",
       R"({"code":0,"data":"已发送","msg":"ok"})"},
      {"tel_info_bill_sms", "/admin-api/sms/tel-info/telBillSms", R"({"code":0,"data":null,"msg":""})",
       R"({"code":-1,"data":null,"msg":"返回数据为空"})"},
      {"tel_info_bill_sms", "/admin-api/sms/tel-info/telBillSms", R"({"code":7,"data":"x","msg":"x"})",
       R"({"code":-1,"data":null,"msg":"发送余额查询短信失败"})"},
      {"tel_info_test", "/admin-api/sms/tel-info/telTest",
       R"({"code":0,"data":{"code":3,"desc":"空号","number":"1","extend":{"isp":"1","x":true},"more":1},"msg":""})",
       R"({"code":0,"data":{"code":3,"desc":"空号","number":"1","extend":{"isp":"1","prov":null,"city":null,"isp_name":null,"x":true}},"msg":"ok"})"},
      {"tel_info_test", "/admin-api/sms/tel-info/telTest", R"({"code":0,"data":{"desc":"x"},"msg":""})",
       kBad},
      {"tel_info_test", "/admin-api/sms/tel-info/telTest", R"({"code":1,"data":null,"msg":"x"})",
       R"({"code":-1,"data":null,"msg":"号码检测失败"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.backend);
    answer_next("POST", c.path, c.backend);
    EXPECT_EQ(call(c.command, R"({"tel":""})"), c.expected);
    auto sent = requests_to(c.path);
    ASSERT_FALSE(sent.empty());
    // Recorded requests build up across cases, so back() is the request this case just made.
    EXPECT_EQ(sent.back().body, R"({"tel":""})");
  }
}

// Against the unscripted backend with a real card's number, bind query answers an object, bill
// answers a string, and the number test echoes the number it was given.
TEST_F(TelInfoCommands, NumberQueriesAgainstSampleCard) {
  auto card = core().call("tel_info_list", R"({"query":[1]})").answer()["data"]["list"][0];
  auto args = nlohmann::json{{"tel", card["tel"]}}.dump();
  auto bind = core().call("tel_info_bind_query", args).answer();
  EXPECT_EQ(bind["code"], 0);
  EXPECT_TRUE(bind["data"].is_object());
  auto bill = core().call("tel_info_bill", args).answer();
  EXPECT_EQ(bill["code"], 0);
  EXPECT_TRUE(bill["data"].is_string());
  auto test = core().call("tel_info_test", args).answer();
  EXPECT_EQ(test["code"], 0);
  EXPECT_EQ(test["data"]["number"], card["tel"]);
}

}  // namespace
