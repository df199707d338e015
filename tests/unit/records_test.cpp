// The backend records and request bodies: what each reader accepts and refuses, and the exact
// text each writer produces.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "auth/envelopes.hpp"

namespace json = tovi::json;
namespace yudao = tovi::auth::yudao;
using json::Value;
using tovi::auth::YudaoResp;

namespace {

// Reads text as T and folds the result into one comparable string: "err:" plus the reader's
// message, or "ok:" plus the record written back out. One expected string thus pins both what is
// accepted and the exact text the writer produces.
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::read<T>(text);
  if (!r) return "err:" + r.error().message;
  return "ok:" + json::write(*r);
}

// One table row: the input text and the outcome it must give.
struct Case {
  std::string text;
  std::string expected;  // exact outcome, or a prefix of it ending in '*'
};

// An expectation ending in '*' is compared as a prefix only, so text the test does not pin down
// may follow. For example, "err:missing field `id`*" matches any outcome that begins "err:missing
// field `id`".
void check(const std::string& got, const Case& c) {
  if (c.expected.ends_with('*')) {
    // Drops the trailing star. ends_with('*') guarantees a size of at least one.
    std::string prefix = c.expected.substr(0, c.expected.size() - 1);
    EXPECT_TRUE(got.starts_with(prefix)) << "input: " << c.text << "\n got: " << got << "\n want: " << prefix;
  } else {
    EXPECT_EQ(got, c.expected) << "input: " << c.text;
  }
}

// Uses EXPECT rather than ASSERT, so every row is reported even after one fails.
template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) check(outcome<T>(c.text), c);
}

// Queries arrive already parsed by the command channel; read them the way it will.
template <class Q>
std::string query_outcome(std::string_view text) {
  // Parses to a Value first, then reads from it, which is the route an already-parsed command
  // argument takes.
  auto r = json::read_value<Q>(Value::parse(text));
  if (!r) return "err:" + r.error().message;
  const Q& q = *r;
  // Writes page_size and page_no, then the string filters, joined by commas, so empty filters
  // leave nothing between commas. For SmsQuery, "{}" gives "10,1,,,,,": the two defaults followed
  // by five empty strings.
  std::string out = std::to_string(q.page_size) + "," + std::to_string(q.page_no);
  // Picks the field list at compile time. SmsQuery has five string filters; the other branch names
  // tel, iccid and owner_id, so it compiles only for a query type with those members.
  if constexpr (std::is_same_v<Q, yudao::SmsQuery>) {
    for (const std::string* s : {&q.tel, &q.send_tel, &q.type, &q.content, &q.owner_id}) out += "," + *s;
  } else {
    for (const std::string* s : {&q.tel, &q.iccid, &q.owner_id}) out += "," + *s;
  }
  return "ok:" + out;
}

// Checks every row by the parsed-value route, then confirms that reading the raw text reaches the
// same verdict.
template <class Q>
void run_query_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    check(query_outcome<Q>(c.text), c);
    // The same text read directly gives the same verdict.
    std::string from_text = json::read<Q>(c.text) ? "ok" : "err";
    // Compares "ok" or "err" with the same-length prefix of the parsed outcome. Only the verdict
    // must agree, not the message.
    EXPECT_EQ(from_text, query_outcome<Q>(c.text).substr(0, from_text.size())) << c.text;
  }
}

// The four optional SmsItem string fields as written when absent, in the order they sit between id
// and createTime.
constexpr const char* kSmsItemNulls = R"("tel":null,"sendTel":null,"type":null,"content":null)";

}  // namespace

// SmsItem reading requires id and createTime, and treats the other five fields as optional, with
// null the same as absent. It drops unknown keys such as "extra". Keys match case-sensitively, so
// "ID" leaves id missing. A repeated declared key is refused even when its first value was null.
// Integer fields refuse strings, null and floats, even 5.0. A positional array must have exactly
// seven elements.
TEST(SmsRecords, SmsItemReading) {
  // The written form follows declared field order, not input order: in the second row createTime
  // comes first in the input but is written after content.
  run_table<yudao::SmsItem>({
      {R"({"id":1,"tel":"138","sendTel":"10086","type":"t","content":"验证码 1234","createTime":1700000000000,"ownerId":5})",
       R"(ok:{"id":1,"tel":"138","sendTel":"10086","type":"t","content":"验证码 1234","createTime":1700000000000,"ownerId":5})"},
      {R"({"createTime":2,"id":-1,"extra":{"deep":[1]},"ownerId":null})",
       std::string("ok:{\"id\":-1,") + kSmsItemNulls + R"(,"createTime":2,"ownerId":null})"},
      {R"({"id":1,"tel":null,"createTime":2})",
       std::string("ok:{\"id\":1,") + kSmsItemNulls + R"(,"createTime":2,"ownerId":null})"},
      {R"({"id":1})", "err:missing field `createTime`*"},
      {R"({"createTime":1})", "err:missing field `id`*"},
      {R"({"id":1,"createTime":2,"ownerId":"5"})", "err:invalid type: string \"5\", expected i64*"},
      {R"({"id":5.0,"createTime":2})", "err:invalid type: floating point `5.0`, expected i64*"},
      {R"({"id":1,"tel":null,"tel":"1","createTime":2})", "err:duplicate field `tel`*"},
      {R"({"ID":1,"createTime":2})", "err:missing field `id`*"},
      {R"({"id":1,"createTime":null})", "err:invalid type: null, expected i64*"},
      {R"({"id":1,"tel":5,"createTime":2})", "err:invalid type: integer `5`, expected a string*"},
      // By position, exactly seven elements.
      {R"([1,"138",null,null,"c",2,null])",
       R"(ok:{"id":1,"tel":"138","sendTel":null,"type":null,"content":"c","createTime":2,"ownerId":null})"},
      {R"([1,"138",null,null,"c",2])", "err:invalid length 6, expected struct SmsItem with 7 elements*"},
      {R"([1,"138",null,null,"c",2,null,0])",
       "err:invalid length 8, expected struct SmsItem with 7 elements*"},
      {R"("x")", "err:invalid type: string \"x\", expected struct SmsItem*"},
  });
}

// A page requires both list and total, and a null list is refused rather than treated as empty.
// Unknown keys such as pageNo are dropped, and list is always written before total. One bad
// element fails the whole page. The positional form is exactly [list,total].
TEST(SmsRecords, SmsPageReading) {
  // The smallest message the reader accepts; item_out is the exact text the writer produces for
  // it.
  const std::string item = R"({"id":1,"createTime":2})";
  const std::string item_out =
      std::string("{\"id\":1,") + kSmsItemNulls + R"(,"createTime":2,"ownerId":null})";
  run_table<yudao::SmsPage>({
      {R"({"list":[],"total":0})", R"(ok:{"list":[],"total":0})"},
      {R"({"total":9,"list":[)" + item + "," + item + "]}",
       "ok:{\"list\":[" + item_out + "," + item_out + "],\"total\":9}"},
      {R"({"list":null,"total":0})", "err:invalid type: null, expected a sequence*"},
      {R"({"list":[],"total":"3"})", "err:invalid type: string \"3\", expected i64*"},
      {R"({"list":[],"total":0,"pageNo":1})", R"(ok:{"list":[],"total":0})"},
      {R"({"total":0})", "err:missing field `list`*"},
      {R"({"list":[]})", "err:missing field `total`*"},
      // One bad message fails the whole page.
      {R"({"list":[)" + item + R"(,{"id":2}],"total":2})", "err:missing field `createTime`*"},
      {R"({"list":[)" + item + R"(,null],"total":2})", "err:invalid type: null, expected struct SmsItem*"},
      {"[[" + item + "],1]", "ok:{\"list\":[" + item_out + "],\"total\":1}"},
      {"[[]]", "err:invalid length 1, expected struct SmsPage with 2 elements*"},
      {"[[],1,2]", "err:invalid length 3, expected struct SmsPage with 2 elements*"},
      {"1", "err:invalid type: integer `1`, expected struct SmsPage*"},
  });
}

// LoginResult drops expiresTime and writes accessToken, refreshToken, userId in that order
// whatever the input order. The positional form uses the same order and needs exactly three
// elements. A required string refuses null.
TEST(SmsRecords, SignInAndLookupRecords) {
  run_table<yudao::LoginResult>({
      {R"({"userId":7,"accessToken":"a","refreshToken":"r","expiresTime":1})",
       R"(ok:{"accessToken":"a","refreshToken":"r","userId":7})"},
      {R"({"accessToken":"a","refreshToken":"r"})", "err:missing field `userId`*"},
      {R"({"accessToken":null,"refreshToken":"r","userId":1})", "err:invalid type: null, expected a string*"},
      {R"(["a","r",7])", R"(ok:{"accessToken":"a","refreshToken":"r","userId":7})"},
      {R"(["a","r"])", "err:invalid length 2, expected struct LoginResult with 3 elements*"},
  });
  // Object and positional forms may be mixed in one array. The unknown "sort" is dropped. parentId
  // is a required integer, so null is refused. The positional form needs exactly three elements.
  run_table<std::vector<yudao::DeptItem>>({
      {R"([{"id":1,"name":"总部","parentId":0,"sort":3},[2,"分部",1]])",
       R"(ok:[{"id":1,"name":"总部","parentId":0},{"id":2,"name":"分部","parentId":1}])"},
      {R"([{"id":1,"name":"a","parentId":null}])", "err:invalid type: null, expected i64*"},
      {R"([[1,"a"]])", "err:invalid length 2, expected struct DeptItem with 3 elements*"},
      {R"([null])", "err:invalid type: null, expected struct DeptItem*"},
  });
  // cssClass is optional and is written as null when absent. colorType is a required string, so
  // null is refused. The positional form needs all five elements.
  run_table<std::vector<yudao::DictDataItem>>({
      {R"([{"dictType":"sms_phone_status","value":"1","label":"在线","colorType":"success"}])",
       R"(ok:[{"dictType":"sms_phone_status","value":"1","label":"在线","colorType":"success","cssClass":null}])"},
      {R"([["t","v","l","c","x"]])",
       R"(ok:[{"dictType":"t","value":"v","label":"l","colorType":"c","cssClass":"x"}])"},
      {R"([{"dictType":"t","value":"v","label":"l","colorType":null}])",
       "err:invalid type: null, expected a string*"},
      {R"([["t","v","l","c"]])", "err:invalid length 4, expected struct DictDataItem with 5 elements*"},
  });
}

// Every SmsQuery field has a default, pageSize 10, pageNo 1 and empty strings, so "{}" and "[]"
// both read. A positional array fills fields from the front, up to seven. These expectations carry
// no '*', so each message must match exactly.
TEST(SmsRecords, SmsQueryFromTheCommandArgument) {
  // Page values are u32: 0 and 4294967295 are accepted, while -1 and 4294967296 are refused as
  // out-of-range values. Any float, even 10.0, is refused, as are strings and null. The string
  // filters refuse null and numbers, and ownerId is a string here. Unknown keys, including
  // "PageSize" with a capital P, are ignored.
  run_query_table<yudao::SmsQuery>({
      {"{}", "ok:10,1,,,,,"},
      {"[]", "ok:10,1,,,,,"},
      {"[20]", "ok:20,1,,,,,"},
      {R"([20,3,"138","s","t","c","5"])", "ok:20,3,138,s,t,c,5"},
      {R"([1,2,"","","","","",""])",
       "err:invalid length 8, expected struct SmsQuery with at most 7 elements"},
      {R"({"pageSize":0,"pageNo":4294967295})", "ok:0,4294967295,,,,,"},
      {R"({"pageSize":-1})", "err:invalid value: integer `-1`, expected u32"},
      {R"({"pageSize":10.5})", "err:invalid type: floating point `10.5`, expected u32"},
      {R"({"pageSize":10.0})", "err:invalid type: floating point `10.0`, expected u32"},
      {R"({"pageSize":"10"})", "err:invalid type: string \"10\", expected u32"},
      {R"({"pageSize":null})", "err:invalid type: null, expected u32"},
      {R"({"pageSize":4294967296})", "err:invalid value: integer `4294967296`, expected u32"},
      {R"({"tel":null})", "err:invalid type: null, expected a string"},
      {R"([null])", "err:invalid type: null, expected u32"},
      {R"({"ownerId":5})", "err:invalid type: integer `5`, expected a string"},
      {R"({"ownerId":"5"})", "ok:10,1,,,,,5"},
      {R"({"createTime":"x","PageSize":50})", "ok:10,1,,,,,"},
      {R"("q")", "err:invalid type: string \"q\", expected struct SmsQuery"},
      {"3", "err:invalid type: integer `3`, expected struct SmsQuery"},
      {"true", "err:invalid type: boolean `true`, expected struct SmsQuery"},
      {"null", "err:invalid type: null, expected struct SmsQuery"},
  });
}

// Writes username then password, escaping the quote and backslash and keeping non-ASCII characters
// as they are. Empty strings are still written as keys rather than left out.
TEST(SmsRecords, SignInBodyIsWrittenWhole) {
  EXPECT_EQ(json::write(yudao::LoginBody{"admin", "p\"w\\中"}),
            R"({"username":"admin","password":"p\"w\\中"})");
  EXPECT_EQ(json::write(yudao::LoginBody{"", ""}), R"({"username":"","password":""})");
}

namespace {

// The ten optional card fields, in the order the writer emits them after id.
constexpr const char* kCardNulls =
    R"("tel":null,"iccid":null,"deviceStatus":null,"provider":null,"balance":null,"balanceTime":null,"remark":null,"status":null,"ownerId":null,"createTime":null)";

// The written form of a card that has only its id set. bare_card("1") is {"id":1, followed by the
// ten nulls}.
std::string bare_card(std::string_view id) { return "{\"id\":" + std::string(id) + "," + kCardNulls + "}"; }

}  // namespace

// Only id is required on a card, and null equals absent. balance is f64, so strings and booleans
// are refused. status is i32, so -1 is kept but 2147483648, one past the i32 maximum, is refused.
// Unlike SmsItem, a card has no positional form: an array is refused as a sequence.
TEST(TelInfoRecords, TelInfoItemReading) {
  run_table<yudao::TelInfoItem>({
      {R"({"id":3,"tel":"138","iccid":"8986","deviceStatus":"online","provider":"移动","balance":12.5,"balanceTime":1700000000000,"remark":"深圳","status":1,"ownerId":100,"createTime":1})",
       R"(ok:{"id":3,"tel":"138","iccid":"8986","deviceStatus":"online","provider":"移动","balance":12.5,"balanceTime":1700000000000,"remark":"深圳","status":1,"ownerId":100,"createTime":1})"},
      {R"({"id":-5})", "ok:" + bare_card("-5")},
      {R"({"id":1,"tel":null,"balance":null})", "ok:" + bare_card("1")},
      {R"({"tel":"1"})", "err:missing field `id`*"},
      {R"({"id":5.0})", "err:invalid type: floating point `5.0`, expected i64*"},
      {R"({"id":"5"})", "err:invalid type: string \"5\", expected i64*"},
      {R"({"id":1,"tel":null,"tel":"2"})", "err:duplicate field `tel`*"},
      {R"({"id":1,"balance":"12"})", "err:invalid type: string \"12\", expected f64*"},
      {R"({"id":1,"balance":true})", "err:invalid type: boolean `true`, expected f64*"},
      {R"({"id":1,"status":2147483648})", "err:invalid value: integer `2147483648`, expected i32*"},
      {R"({"id":1,"status":-1})",
       "ok:" +
           std::string(
               R"({"id":1,"tel":null,"iccid":null,"deviceStatus":null,"provider":null,"balance":null,"balanceTime":null,"remark":null,"status":-1,"ownerId":null,"createTime":null})")},
      {R"([1])", "err:invalid type: sequence, expected struct TelInfoItem*"},
      {R"("x")", "err:invalid type: string \"x\", expected struct TelInfoItem*"},
  });
}

// Undeclared keys are kept and written after the declared fields in byte order, not input order.
// For example, zeta then alpha comes out as alpha, zeta. "Z" (0x5A) sorts before "z" (0x7A), which
// sorts before "é", whose first UTF-8 byte is 0xC3.
TEST(TelInfoRecords, CardsKeepUndeclaredKeysInByteOrder) {
  const std::string prefix = std::string(R"(ok:{"id":1,)") + kCardNulls;
  // A repeated undeclared key keeps its last value, whereas a repeated declared key is refused.
  // Nested object keys are sorted too. 1e2 comes out as 100.0 while 7 stays an integer, and the
  // f64 balance 12 is written as 12.0.
  run_table<yudao::TelInfoItem>({
      {R"({"id":1,"balance":12})",
       R"(ok:{"id":1,"tel":null,"iccid":null,"deviceStatus":null,"provider":null,"balance":12.0,"balanceTime":null,"remark":null,"status":null,"ownerId":null,"createTime":null})"},
      {R"({"zeta":1,"id":1,"alpha":2})", prefix + R"(,"alpha":2,"zeta":1})"},
      {R"({"id":1,"k":1,"k":{"new":true}})", prefix + R"(,"k":{"new":true}})"},
      {R"({"id":1,"obj":{"b":1,"a":2}})", prefix + R"(,"obj":{"a":2,"b":1}})"},
      {R"({"id":1,"f":1e2,"i":7,"n":-0.5})", prefix + R"(,"f":100.0,"i":7,"n":-0.5})"},
      {R"({"id":1,"ID":9})", prefix + R"(,"ID":9})"},
      {R"({"id":1,"é":1,"z":2,"Z":3})", prefix + R"(,"Z":3,"z":2,"é":1})"},
      {R"({"id":1,"x":null})", prefix + R"(,"x":null})"},
      {R"({"id":1,"s":"a\u0000b"})", prefix + R"(,"s":"a\u0000b"})"},
  });
  // Only undeclared keys go into extra: "tel2" lands there, while "tel" fills the declared field,
  // so the size is 1.
  auto card = json::read<yudao::TelInfoItem>(R"({"id":1,"tel":"1","tel2":"2"})");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->extra.size(), 1u);
  EXPECT_EQ(card->extra.count("tel"), 0u);
}

// A card alone has no positional form, but a page of cards does accept [list,total]. Each element
// inside the list must still be an object.
TEST(TelInfoRecords, TelInfoPageReading) {
  run_table<yudao::TelInfoPage>({
      {R"({"list":[{"id":1}],"total":1})", "ok:{\"list\":[" + bare_card("1") + "],\"total\":1}"},
      {R"([[{"id":1}],1])", "ok:{\"list\":[" + bare_card("1") + "],\"total\":1}"},
      {R"([[{"id":1}]])", "err:invalid length 1, expected struct TelInfoPage with 2 elements*"},
      {R"([[],1,2])", "err:invalid length 3, expected struct TelInfoPage with 2 elements*"},
      {R"({"list":[{"id":1},null],"total":2})", "err:invalid type: null, expected struct TelInfoItem*"},
      {R"({"list":[[1]],"total":1})", "err:invalid type: sequence, expected struct TelInfoItem*"},
      {R"({"list":[{"id":1},{"tel":"x"}],"total":2})", "err:missing field `id`*"},
      {R"({"list":[],"total":0,"pageNo":3})", R"(ok:{"list":[],"total":0})"},
  });
}

// Only code is required. Unknown top-level keys are dropped, but extend keeps its unknown keys,
// written sorted after its four declared ones. "ispName" stays distinct from "isp_name". extend
// must be an object or null. The positional form needs exactly four elements.
TEST(TelInfoRecords, TelTestResultReading) {
  run_table<yudao::TelTestResult>({
      {R"({"code":0,"desc":"正常","number":"138","extend":{"isp":"cm","prov":"广东","city":"深圳","isp_name":"移动"}})",
       R"(ok:{"code":0,"desc":"正常","number":"138","extend":{"isp":"cm","prov":"广东","city":"深圳","isp_name":"移动"}})"},
      {R"({"code":1,"top":"dropped"})", R"(ok:{"code":1,"desc":null,"number":null,"extend":null})"},
      {R"({"code":1,"extend":null})", R"(ok:{"code":1,"desc":null,"number":null,"extend":null})"},
      {R"({"code":1,"extend":{"zone":"x","area":{"b":1,"a":0},"isp":null}})",
       R"(ok:{"code":1,"desc":null,"number":null,"extend":{"isp":null,"prov":null,"city":null,"isp_name":null,"area":{"a":0,"b":1},"zone":"x"}})"},
      {R"({"code":1,"extend":{"ispName":"x"}})",
       R"(ok:{"code":1,"desc":null,"number":null,"extend":{"isp":null,"prov":null,"city":null,"isp_name":null,"ispName":"x"}})"},
      {R"({"desc":"x"})", "err:missing field `code`*"},
      {R"({"code":"0"})", "err:invalid type: string \"0\", expected i32*"},
      {R"({"code":1,"extend":[]})", "err:invalid type: sequence, expected struct TelTestExtend*"},
      {R"({"code":1,"extend":"x"})", "err:invalid type: string \"x\", expected struct TelTestExtend*"},
      {R"([0,null,"138",null])", R"(ok:{"code":0,"desc":null,"number":"138","extend":null})"},
      {R"([0,null,"138"])", "err:invalid length 3, expected struct TelTestResult with 4 elements*"},
      {R"([0,null,"138",null,1])", "err:invalid length 5, expected struct TelTestResult with 4 elements*"},
  });
}

// The same rules as SmsQuery, with three string filters and at most five positional elements. 1e1
// is still reported as a floating point, shown as 10.0.
TEST(TelInfoRecords, TelInfoQueryFromTheCommandArgument) {
  run_query_table<yudao::TelInfoQuery>({
      {"{}", "ok:10,1,,,"},
      {"[]", "ok:10,1,,,"},
      {"[20]", "ok:20,1,,,"},
      {R"([20,3,"138"])", "ok:20,3,138,,"},
      {R"([20,3,"138","8986","7"])", "ok:20,3,138,8986,7"},
      {R"([1,2,"","","",""])", "err:invalid length 6, expected struct TelInfoQuery with at most 5 elements"},
      {R"({"pageSize":0,"pageNo":4294967295})", "ok:0,4294967295,,,"},
      {R"({"pageSize":-1})", "err:invalid value: integer `-1`, expected u32"},
      {R"({"pageSize":10.5})", "err:invalid type: floating point `10.5`, expected u32"},
      {R"({"pageSize":1e1})", "err:invalid type: floating point `10.0`, expected u32"},
      {R"({"pageSize":"10"})", "err:invalid type: string \"10\", expected u32"},
      {R"({"pageSize":null})", "err:invalid type: null, expected u32"},
      {R"({"pageSize":4294967296})", "err:invalid value: integer `4294967296`, expected u32"},
      {R"({"tel":null})", "err:invalid type: null, expected a string"},
      {R"({"Tel":"x"})", "ok:10,1,,,"},
      {R"("q")", "err:invalid type: string \"q\", expected struct TelInfoQuery"},
      {"null", "err:invalid type: null, expected struct TelInfoQuery"},
      {"false", "err:invalid type: boolean `false`, expected struct TelInfoQuery"},
  });
}

// Bodies write every field in declared order, including an empty remark. In the update body,
// balance is an integer, so the int64 minimum is written out in full.
TEST(TelInfoRecords, BodiesWriteEveryKey) {
  EXPECT_EQ(json::write(yudao::TelBody{"138"}), R"({"tel":"138"})");
  EXPECT_EQ(json::write(yudao::TelInfoCreateBody{"138", "8986", "", 100}),
            R"({"tel":"138","iccid":"8986","remark":"","balance":100})");
  EXPECT_EQ(
      json::write(yudao::TelInfoUpdateBody{-7, "1", "2", "深圳", std::numeric_limits<std::int64_t>::min()}),
      R"({"id":-7,"tel":"1","iccid":"2","remark":"深圳","balance":-9223372036854775808})");
}

// A non-finite balance is written as null, so the text equals that of a card with only its id set.
TEST(TelInfoRecords, NonFiniteBalanceIsWrittenAsNull) {
  yudao::TelInfoItem card;
  card.id = 1;
  card.balance = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json::write(card), bare_card("1"));
}

// After reading through the envelope, ok() builds a reply written as code, data, msg, with msg
// "ok" replacing the empty input msg. The card's undeclared keys survive the round trip, sorted.
TEST(Records, ReadThroughTheEnvelope) {
  auto r = json::read<YudaoResp<yudao::TelInfoPage>>(
      R"({"code":0,"msg":"","data":{"list":[{"id":1,"balance":12,"zeta":0,"alpha":1}],"total":1}})");
  ASSERT_TRUE(r);
  auto answer = YudaoResp<yudao::TelInfoPage>::ok(std::move(*r->data));
  EXPECT_EQ(
      json::write(answer),
      R"({"code":0,"data":{"list":[{"id":1,"tel":null,"iccid":null,"deviceStatus":null,"provider":null,"balance":12.0,"balanceTime":null,"remark":null,"status":null,"ownerId":null,"createTime":null,"alpha":1,"zeta":0}],"total":1},"msg":"ok"})");

  // A failure in one inner element fails the whole envelope read, and the inner message starts the
  // reported error.
  auto bad = json::read<YudaoResp<yudao::SmsPage>>(
      R"({"code":0,"msg":"","data":{"list":[{"id":1,"createTime":1},{"id":2}],"total":2}})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("missing field `createTime`")) << bad.error().message;
}
