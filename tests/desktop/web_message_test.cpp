// Page calls as WebView2 web messages: the source decides the origin, frames are not heard, and the
// window grant decides what runs. Built for Linux and run under Wine as well.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "desktop/web_message.hpp"

namespace {

using namespace tovi::desktop;

// A grant of the shape config/grant.json has, cut down to what the cases call.
WindowGrant grant() {
  // This grant lets window "main" at the local origin use app|version, window|is_maximized and
  // process|restart; nothing is denied.
  auto g = WindowGrant::parse(nlohmann::json::parse(R"({
    "origin": "local", "windows": ["main"], "webviews": [],
    "allow": {"app": ["version"], "window": ["is_maximized"], "process": ["restart"]},
    "deny": {}, "scopes": {"opener": {"allow": ["https://*"], "deny": []}}
  })"));
  // error() is read only when parsing failed; otherwise the message is empty.
  EXPECT_TRUE(g) << (g ? "" : g.error());
  return std::move(*g);
}

// The path and fragment do not change the origin; kForeign differs in both scheme and host.
constexpr std::string_view kPage = "http://tovi.localhost/index.html#/sms";
constexpr std::string_view kForeign = "https://example.com/index.html";

// Every message uses id 7. args is sent as a JSON string holding the arguments; an args object
// counts as malformed.
std::string message(std::string_view cmd, std::string_view args = "{}") {
  return nlohmann::json{{"id", 7}, {"cmd", cmd}, {"args", args}}.dump();
}

struct CallCase {
  const char* what;
  std::string_view source;
  std::string command;
  const char* window = "main";
};

// Application commands pass from any window and for names the command layer may not know.
// Framework commands pass only when granted to "main", and the __channel family passes with no
// grant entry.
TEST(WebMessage, CallsThatPassTheGrantReachTheCommandLayer) {
  const CallCase cases[] = {
      {"application command", kPage, "sms_session"},
      {"application command from another window", kPage, "sms_list", "other"},
      // Names the command layer does not know are its to refuse ("Command {} not found").
      {"unknown application command", kPage, "no_such_command"},
      {"granted framework command", kPage, "plugin:app|version"},
      {"granted framework command", kPage, "plugin:process|restart"},
      {"progress channel", kPage, "plugin:__channel|fetch"},
      {"page at the origin's root", "http://tovi.localhost", "sms_session"},
  };
  WindowGrant g = grant();
  for (const auto& c : cases) {
    // The true flag marks the message as coming from the page's own document; the frames test
    // shows that false gets it ignored.
    auto verdict = check_web_message(g, c.window, {c.source, true}, message(c.command, R"({"a":1.0})"));
    auto* call = std::get_if<WebMessageCall>(&verdict);
    ASSERT_TRUE(call) << c.what << ": " << c.command;
    EXPECT_EQ(call->id_json, "7");
    EXPECT_EQ(call->command, c.command);
    // The argument text is handed on untouched, so "1.0" is not rewritten as 1.
    EXPECT_EQ(call->args_json, R"({"a":1.0})") << "arguments pass as the page wrote them";
    // The origin comes from the source URI, which for every row here is the local page.
    EXPECT_EQ(call->origin, kLocalOrigin);
  }
}

// The local origin is matched on scheme, host and port together, so https, port 8080, the tovi
// scheme and about:blank all fail. Traced: plugin:process|exit gets the error "Command
// plugin:process|exit not allowed by ACL" under id 7.
TEST(WebMessage, CallsOutsideTheGrantAreRefusedWithTheAclText) {
  const CallCase cases[] = {
      {"framework command not granted", kPage, "plugin:window|set_title"},
      {"command of a family without a grant", kPage, "plugin:notification|notify"},
      {"process exit is not granted", kPage, "plugin:process|exit"},
      {"framework command from another window", kPage, "plugin:app|version", "other"},
      {"application command from a foreign page", kForeign, "sms_login"},
      {"framework command from a foreign page", kForeign, "plugin:app|version"},
      {"the local host on another port", "http://tovi.localhost:8080/", "sms_session"},
      {"the local host over https", "https://tovi.localhost/", "sms_session"},
      {"the Linux client's origin", "tovi://localhost/index.html", "sms_session"},
      {"a page without an origin", "about:blank", "sms_session"},
  };
  WindowGrant g = grant();
  for (const auto& c : cases) {
    auto verdict = check_web_message(g, c.window, {c.source, true}, message(c.command));
    auto* refused = std::get_if<WebMessageRefused>(&verdict);
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->reply,
              R"({"id":7,"ok":false,"error":"Command )" + c.command + R"( not allowed by ACL"})")
        << c.what;
  }
}

TEST(WebMessage, TheMessageCannotClaimAnOrigin) {
  // The message's own "origin" field carries no weight; the foreign source alone decides, so the
  // call is refused.
  std::string forged = R"({"id":1,"cmd":"sms_login","args":"{}","origin":"tovi://localhost"})";
  auto verdict = check_web_message(grant(), "main", {kForeign, true}, forged);
  EXPECT_TRUE(std::holds_alternative<WebMessageRefused>(verdict));
}

TEST(WebMessage, FramesAndUnanswerableMessagesAreDropped) {
  WindowGrant g = grant();
  // A message flagged as not from the page's document is dropped whatever it holds.
  EXPECT_TRUE(std::holds_alternative<WebMessageIgnored>(
      check_web_message(g, "main", {kPage, false}, message("sms_session"))));
  // None of these texts has a numeric id: empty, not JSON, an array, a string, no id, a string id,
  // a null id. With nothing to answer to, they get no reply.
  for (std::string_view text :
       {"", "not json", "[1,2]", "\"text\"", R"({"cmd":"sms_session","args":"{}"})",
        R"({"id":"7","cmd":"sms_session","args":"{}"})", R"({"id":null,"cmd":"sms_session","args":"{}"})"}) {
    EXPECT_TRUE(std::holds_alternative<WebMessageIgnored>(check_web_message(g, "main", {kPage, true}, text)))
        << text;
  }
}

TEST(WebMessage, MalformedCallsWithAnIdAreAnswered) {
  WindowGrant g = grant();
  // Each has numeric id 3 but a missing cmd, a non-string cmd, missing args, or args as an object.
  // Because an id is present, the page is told "malformed bridge message" under that id.
  for (std::string_view text :
       {R"({"id":3,"args":"{}"})", R"({"id":3,"cmd":5,"args":"{}"})", R"({"id":3,"cmd":"sms_session"})",
        R"({"id":3,"cmd":"sms_session","args":{}})"}) {
    auto verdict = check_web_message(g, "main", {kPage, true}, text);
    auto* refused = std::get_if<WebMessageRefused>(&verdict);
    ASSERT_TRUE(refused) << text;
    EXPECT_EQ(refused->reply, R"({"id":3,"ok":false,"error":"malformed bridge message"})");
  }
}

TEST(WebMessage, RepliesCarryTheIdAsThePageSentIt) {
  // The id text is placed unquoted, so "12" answers as 12 and "1.5" as 1.5.
  EXPECT_EQ(web_message_reply_value("12", R"({"code":0,"data":null,"msg":"ok"})"),
            R"({"id":12,"ok":true,"value":{"code":0,"data":null,"msg":"ok"}})");
  // Error text is JSON-escaped; quotes and the newline become \" and \n.
  EXPECT_EQ(web_message_reply_error("1.5", "say \"no\"\n"),
            R"({"id":1.5,"ok":false,"error":"say \"no\"\n"})");
  // The invalid byte 0xff is replaced by U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(web_message_reply_error("2", "bad \xff byte"),
            "{\"id\":2,\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
  // An id written as 1e3 comes back as "1000.0". id_json is the parsed number printed again, not
  // the page's own spelling.
  auto verdict = check_web_message(grant(), "main", {kPage, true}, R"({"id":1e3,"cmd":"x","args":"{}"})");
  ASSERT_TRUE(std::holds_alternative<WebMessageCall>(verdict));
  EXPECT_EQ(std::get<WebMessageCall>(verdict).id_json, "1000.0");
}

}  // namespace
