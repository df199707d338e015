// The command channel without a backend: name matching, the rejection texts of bad arguments and
// missing states, arguments the commands ignore, and the answers that need no request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/dispatch.hpp"
#include "support/command_driver.hpp"

using tovi::test::CallOutcome;
using tovi::test::CoreFixture;
using Kind = CallOutcome::Kind;

namespace {

// Lookup is exact: changed case, a leading or trailing space, a prefix, the empty name and a name
// with an extra suffix all give not_found. The registry is pinned at sixteen names, each 8 to 19
// characters long, so adding or renaming a command changes this check.
TEST(CommandDispatch, NamesAreMatchedWholeAndCaseSensitive) {
  CoreFixture core;
  for (std::string name : {"SMS_LIST", "sms_phone_status", "sms_list ", " sms_list", "sms_lis", "",
                           "Sms_login", "tel_info_bill_sms2"}) {
    SCOPED_TRACE(name);
    auto outcome = core.call(name);
    EXPECT_EQ(outcome.kind, Kind::not_found);
  }
  ASSERT_EQ(tovi::command::command_names().size(), 16u);
  for (auto name : tovi::command::command_names()) {
    EXPECT_GE(name.size(), 8u);
    EXPECT_LE(name.size(), 19u);
  }
}

// For an unknown name dispatch_command returns false and leaves the Invocation as it was. Neither
// callback runs and both remain set, so answering the call is up to the caller.
TEST(CommandDispatch, NotTakenCallIsLeftToTheCaller) {
  CoreFixture core;
  tovi::Invocation call;
  call.command = "nope";
  call.args_json = "{}";
  bool touched = false;
  call.resolve = [&](std::string) { touched = true; };
  call.reject = [&](std::string) { touched = true; };
  EXPECT_FALSE(tovi::command::dispatch_command(core.app(), call));
  EXPECT_FALSE(touched);
  EXPECT_EQ(call.command, "nope");
  ASSERT_TRUE(call.reject);  // still the caller's, to reject with "Command {} not found"
}

// One table row: the command, its raw JSON payload, and the exact rejection text expected.
struct BadArgs {
  std::string command;
  std::string args;
  std::string rejection;
};

// Lets gtest print a row as its command and payload in failure messages instead of raw bytes.
void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.command << " " << c.args; }

class CommandArgumentRejection : public ::testing::TestWithParam<BadArgs> {};

// A rejection happens before any work: the access token slot stays empty and the app has emitted
// no event.
TEST_P(CommandArgumentRejection, RejectsWithTheChannelText) {
  CoreFixture core;
  const auto& c = GetParam();
  auto outcome = core.call(c.command, c.args);
  ASSERT_EQ(outcome.kind, Kind::rejected) << outcome.text;
  EXPECT_EQ(outcome.text, c.rejection);
  // Nothing ran: no token appeared, nothing was emitted.
  EXPECT_FALSE(core.auth().get_access_token());
  EXPECT_TRUE(core.app()->events().empty());
}

// Builds the channel's rejection text from the key, the command and the reader's reason; for
// example, invalid("id", "tel_info_delete", r) gives "invalid args `id` for command
// `tel_info_delete`: " followed by r.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The reason repeats the command and key, so missing("id", "tel_info_delete") ends with ": command
// tel_info_delete missing required key id".
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArgumentRejection,
    ::testing::Values(
        BadArgs{"sms_login", R"({"username":"admin"})", missing("password", "sms_login")},
        BadArgs{"sms_login", R"({"password":"x"})", missing("username", "sms_login")},
        BadArgs{"sms_login", R"({"username":null,"password":"x"})",
                invalid("username", "sms_login", "invalid type: null, expected a string")},
        BadArgs{"sms_login", R"(["admin","admin123"])", missing("username", "sms_login")},
        BadArgs{"sms_login", R"("admin")", missing("username", "sms_login")},
        BadArgs{"tel_info_delete", R"({"id":"7"})",
                invalid("id", "tel_info_delete", R"(invalid type: string "7", expected i64)")},
        BadArgs{"tel_info_delete", R"({"id":7.0})",
                invalid("id", "tel_info_delete", "invalid type: floating point `7.0`, expected i64")},
        BadArgs{"tel_info_delete", R"({"id":null})",
                invalid("id", "tel_info_delete", "invalid type: null, expected i64")},
        BadArgs{
            "tel_info_delete", R"({"id":9223372036854775808})",
            invalid("id", "tel_info_delete", "invalid value: integer `9223372036854775808`, expected i64")},
        BadArgs{"tel_info_delete", R"({"id":7e0})",
                invalid("id", "tel_info_delete", "invalid type: floating point `7.0`, expected i64")},
        BadArgs{"tel_info_delete", R"({"id":[7]})",
                invalid("id", "tel_info_delete", "invalid type: sequence, expected i64")},
        BadArgs{"tel_info_delete", "{}", missing("id", "tel_info_delete")},
        BadArgs{"sms_set_notice", R"({"enabled":1})",
                invalid("enabled", "sms_set_notice", "invalid type: integer `1`, expected a boolean")},
        BadArgs{"sms_set_notice", R"({"enabled":"true"})",
                invalid("enabled", "sms_set_notice", R"(invalid type: string "true", expected a boolean)")},
        BadArgs{"tel_info_create", R"({"tel":"1","iccid":"2","remark":"3","balance":1.5})",
                invalid("balance", "tel_info_create", "invalid type: floating point `1.5`, expected i64")},
        BadArgs{"tel_info_create", R"({"tel":"1","iccid":"2","balance":1})",
                missing("remark", "tel_info_create")},
        // Taken in order: the missing "id" is reported before the mistyped "tel".
        BadArgs{"tel_info_update", R"({"tel":5,"iccid":"2","remark":"3","balance":1})",
                missing("id", "tel_info_update")},
        BadArgs{"tel_info_update", R"({"id":1,"tel":5,"iccid":"2","remark":"3","balance":1})",
                invalid("tel", "tel_info_update", "invalid type: integer `5`, expected a string")},
        BadArgs{"tel_info_bill", R"({"tel":13800000000})",
                invalid("tel", "tel_info_bill", "invalid type: integer `13800000000`, expected a string")},
        BadArgs{"tel_info_test", "{}", missing("tel", "tel_info_test")},
        BadArgs{"sms_list", R"({"query":"page 1"})",
                invalid("query", "sms_list", R"(invalid type: string "page 1", expected struct SmsQuery)")},
        BadArgs{"sms_list", R"({"query":{"pageNo":-1}})",
                invalid("query", "sms_list", "invalid value: integer `-1`, expected u32")},
        BadArgs{"sms_list", "{}", missing("query", "sms_list")},
        BadArgs{"tel_info_list", R"({"query":null})",
                invalid("query", "tel_info_list", "invalid type: null, expected struct TelInfoQuery")},
        // Strict payload: a key named twice, at any depth, is refused.
        BadArgs{"tel_info_delete", R"({"id":1,"id":2})",
                invalid("id", "tel_info_delete", "duplicate field `id` at line 1 column 12")},
        BadArgs{"sms_list", R"({"query":{"tel":"1","tel":"2"}})",
                invalid("query", "sms_list", "duplicate field `tel` at line 1 column 25")},
        BadArgs{"tel_info_bill", R"({"tel":)",
                invalid("tel", "tel_info_bill",
                        "parse error at line 1, column 8: syntax error while parsing value - unexpected end "
                        "of input; expected '[', '{', or a literal")}));

// Arguments are read before any state is looked up. With no states managed, a missing dictType is
// reported first, and only once the argument reads does the missing state appear, named by the
// parameter `state`.
TEST(CommandDispatch, DictTypeIsReadBeforeAnyState) {
  CoreFixture::Options options;
  options.manage_states = false;
  CoreFixture core(options);
  auto outcome = core.call("lookup_dict_data", "{}");
  ASSERT_EQ(outcome.kind, Kind::rejected);
  EXPECT_EQ(outcome.text, missing("dictType", "lookup_dict_data"));

  // With the argument in place, the first state is what is missing.
  outcome = core.call("lookup_dict_data", R"({"dictType":"sms_phone_status"})");
  ASSERT_EQ(outcome.kind, Kind::rejected);
  EXPECT_EQ(outcome.text,
            "state not managed for field `state` on command `lookup_dict_data`. You must call `.manage()` "
            "before using this command");
}

// Each rejection names the command's own parameter for the state it lacks, auth or ws, so the text
// follows each command's parameter names.
TEST(CommandDispatch, UnmanagedStateRejectsNamingParameterAndCommand) {
  CoreFixture::Options options;
  options.manage_states = false;
  CoreFixture core(options);
  struct Case {
    const char* command;
    const char* args;
    const char* param;
  };
  for (auto c : std::vector<Case>{{"sms_session", "{}", "auth"},
                                  {"sms_login", R"({"username":"a","password":"b"})", "auth"},
                                  {"sms_get_notice", "{}", "ws"},
                                  {"tel_info_delete", R"({"id":1})", "auth"}}) {
    SCOPED_TRACE(c.command);
    auto outcome = core.call(c.command, c.args);
    ASSERT_EQ(outcome.kind, Kind::rejected);
    EXPECT_EQ(outcome.text, std::string("state not managed for field `") + c.param + "` on command `" +
                                c.command + "`. You must call `.manage()` before using this command");
  }
}

// Keys a command does not declare are skipped. A command with no arguments never parses its
// payload, so an array, null, truncated JSON, duplicate keys and the empty string all succeed for
// sms_logout; the duplicate-key refusal applies only to payloads that are read.
TEST(CommandDispatch, UndeclaredKeysAndPayloadsOfCommandsWithoutArgumentsAreIgnored) {
  CoreFixture core;
  // Answers are compared as parsed JSON, so spacing and key order in the text do not matter here.
  auto ok_null = nlohmann::json::parse(R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(core.call("sms_set_notice", R"({"enabled":true,"extra":[1,2]})").answer(), ok_null);
  // A command without arguments never reads the payload, whatever it is.
  for (std::string payload : {"{}", "[1]", "null", "{", R"({"a":1,"a":2})", ""}) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(core.call("sms_logout", payload).answer(), ok_null);
  }
}

// sms_session answers from the token slot alone, with no request. The notice flag starts false and
// can be set and read back while signed out.
TEST(CommandDispatch, SessionAndNoticeAnswerWithoutBackend) {
  CoreFixture core;
  EXPECT_EQ(core.call("sms_session").text, R"({"code":0,"data":false,"msg":"ok"})");
  core.auth().set_tokens("", "");  // an empty token still counts as held
  EXPECT_EQ(core.call("sms_session").text, R"({"code":0,"data":true,"msg":"ok"})");
  // Signed out again, so the notice steps below run without a token.
  core.auth().clear_tokens();

  EXPECT_EQ(core.call("sms_get_notice").text, R"({"code":0,"data":false,"msg":"ok"})");
  // Signed out: stored, nothing queued (no push service), and read back.
  EXPECT_EQ(core.call("sms_set_notice", R"({"enabled":true})").text, R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(core.call("sms_get_notice").text, R"({"code":0,"data":true,"msg":"ok"})");
  // Sign-out turns it off again.
  EXPECT_EQ(core.call("sms_logout").text, R"({"code":0,"data":null,"msg":"ok"})");
  EXPECT_EQ(core.call("sms_get_notice").text, R"({"code":0,"data":false,"msg":"ok"})");
}

// Without a token every command that needs sign-in answers, not rejects, with code 401, null data
// and a fixed message. Every payload here passes argument reading, including a negative id, empty
// strings and a tel_info_list query given as the array [20,2].
TEST(CommandDispatch, CommandsNeedingSignInAnswer401WithoutToken) {
  CoreFixture core;
  const std::string not_logged_in = R"({"code":401,"data":null,"msg":"未登录"})";
  struct Case {
    const char* command;
    const char* args;
  };
  for (auto c :
       std::vector<Case>{{"sms_list", R"({"query":{}})"},
                         {"lookup_dict_data", R"({"dictType":"sms_phone_status"})"},
                         {"lookup_dept_list", "{}"},
                         {"tel_info_list", R"({"query":[20,2]})"},
                         {"tel_info_delete", R"({"id":-7})"},
                         {"tel_info_create", R"({"tel":"","iccid":"","remark":"","balance":-1})"},
                         {"tel_info_update", R"({"id":1,"tel":"1","iccid":"2","remark":"3","balance":0})"},
                         {"tel_info_bind_query", R"({"tel":"13800000000"})"},
                         {"tel_info_bill", R"({"tel":""})"},
                         {"tel_info_bill_sms", R"({"tel":"1"})"},
                         {"tel_info_test", R"({"tel":"1"})"}}) {
    SCOPED_TRACE(c.command);
    auto outcome = core.call(c.command, c.args);
    ASSERT_EQ(outcome.kind, Kind::answered) << outcome.text;
    EXPECT_EQ(outcome.text, not_logged_in);
  }
  // A failed first dictionary fetch stores nothing.
  EXPECT_FALSE(core.lookup().cached());
}

}  // namespace
