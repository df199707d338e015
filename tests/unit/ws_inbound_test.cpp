// Pushed texts: which ones read as an InboundMsg, and what handling one gives (toast, "new-sms"
// event, the two warnings when the desktop fails); a new-message toast's title and its fallback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handle/app_handle.hpp"
#include "notification/notification.hpp"
#include "notification/toast_throttle.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "ws/inbound.hpp"

using tovi::AppIdentity;
using tovi::HeadlessAppHandle;
using tovi::logging::Level;
using tovi::test::LogCapture;
using tovi::ws::handle_inbound_message;
using tovi::ws::read_inbound;

namespace {

// Checks how pushed texts are read and handled. read_inbound accepts only an object with one
// string type, or an array holding one string. handle_inbound_message turns each exact REC_SMS
// into one toast and one new-sms event with a null payload. When the desktop fails, it logs one
// warning per failing step, and neither failure stops the other step. With a ToastThrottle, every
// event is still emitted while toasts within an interval are merged. One single-threaded runtime
// is shared by every handle.
tovi::rt::Runtime& runtime() {
  static tovi::rt::Runtime rt(1);
  return rt;
}

// Only the product name varies between tests; the identifier is the toast title when that name is
// empty.
AppIdentity identity(std::string product = "tovi") {
  return {std::move(product), "com.example.tovi", "0.1.6"};
}

TEST(InboundMsg, ReadsAnObjectWithOneStringTypeOrAOneStringArray) {
  struct Case {
    std::string text;
    std::optional<std::string> type;  // none: dropped
  };
  // Only type has to be unique: duplicate other keys are allowed. Whitespace around the value must
  // be JSON whitespace, nothing may follow it, and the text must be valid UTF-8. The type's case
  // is kept as sent.
  const std::vector<Case> cases = {
      {R"({"type":"REC_SMS"})", "REC_SMS"},
      {" \t\r\n{\"type\":\"REC_SMS\"}\n\t ", "REC_SMS"},
      {R"({"id":1,"type":"REC_SMS","content":{"a":[1,{"b":null}]},"x":1.5e3,"y":true})", "REC_SMS"},
      {R"({"x":1,"x":"again","type":"REC_SMS"})", "REC_SMS"},  // only "type" must be given once
      {R"(["REC_SMS"])", "REC_SMS"},
      {R"({"type":"rec_sms"})", "rec_sms"},  // read, then ignored by the handler
      {R"({"type":""})", ""},
      {R"({"type":"\u6536"})", "\xe6\x94\xb6"},
      {R"({})", std::nullopt},
      {R"({"Type":"REC_SMS"})", std::nullopt},
      {R"({"type":null})", std::nullopt},
      {R"({"type":1})", std::nullopt},
      {R"({"type":["REC_SMS"]})", std::nullopt},
      {R"({"type":"REC_SMS","type":"REC_SMS"})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["REC_SMS","x"])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"([null])", std::nullopt},
      {R"("REC_SMS")", std::nullopt},
      {"REC_SMS", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"({"type":"REC_SMS"} x)", std::nullopt},
      {R"({"type":"REC_SMS"}{})", std::nullopt},
      {"{\"type\":\"REC_SMS\"}\f", std::nullopt},  // form feed is not JSON white space
      {"\v{\"type\":\"REC_SMS\"}", std::nullopt},
      {R"({"type":"REC_SMS")", std::nullopt},
      {R"({"type":"REC_SMS",})", std::nullopt},
      {"{\"type\":\"REC\xff\"}", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    auto msg = read_inbound(c.text);
    if (c.type) {
      ASSERT_TRUE(msg) << "input: " << c.text;
      EXPECT_EQ(msg->type, *c.type) << "input: " << c.text;
    } else {
      EXPECT_FALSE(msg) << "input: " << c.text << " read as type " << msg->type;
    }
  }
}

TEST(InboundMessage, EachRecSmsGivesOneToastAndOneNullEventOthersNothingAndNoLogLine) {
  LogCapture cap;
  HeadlessAppHandle app(identity(), runtime());
  // A type that differs from REC_SMS in case, by a space or by a suffix is read but handled as
  // nothing. So are texts that do not read at all. None of them logs a line.
  for (const char* text : {R"({"type":"rec_sms"})", R"({"type":"REC_SMS "})", R"({"type":"REC_SMSX"})", "{}",
                           R"({"type":null})", "not json", R"({"type":"SMS_LIST_NOTICE_OPEN"})"})
    handle_inbound_message(app, text);
  EXPECT_TRUE(app.toasts().empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(cap.messages().empty());

  // The content field is not passed on: the event payload stays null and the toast body is fixed.
  handle_inbound_message(app, R"({"type":"REC_SMS","content":"{\"id\":7}"})");
  handle_inbound_message(app, R"(["REC_SMS"])");
  auto toasts = app.toasts();
  ASSERT_EQ(toasts.size(), 2u);
  for (const auto& t : toasts) {
    EXPECT_EQ(t.title, "tovi");
    EXPECT_EQ(t.body, "收到新消息");
  }
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "new-sms");
    EXPECT_TRUE(e.payload.is_null());
  }
  EXPECT_TRUE(cap.messages().empty());
}

TEST(Notification, TitleIsTheProductNameOrTheIdentifierWhenItHasNone) {
  // The title is the product name as given, and an empty body is still shown.
  HeadlessAppHandle named(identity("Tovi 客户端"), runtime());
  tovi::notification::show_notification(named, "");
  HeadlessAppHandle unnamed(identity(""), runtime());
  tovi::notification::show_notification(unnamed, "body");
  ASSERT_EQ(named.toasts().size(), 1u);
  EXPECT_EQ(named.toasts()[0].title, "Tovi 客户端");
  EXPECT_EQ(named.toasts()[0].body, "");
  ASSERT_EQ(unnamed.toasts().size(), 1u);
  EXPECT_EQ(unnamed.toasts()[0].title, "com.example.tovi");
}

// A desktop whose toasts and events fail: neither failure stops the other step.
class FailingDesktop final : public tovi::AppHandle {
 public:
  const AppIdentity& identity() const override { return identity_; }
  tovi::Expected<void, std::string> emit(std::string_view event, const nlohmann::json&) override {
    ++emits;
    return tovi::unexpected("no page for " + std::string(event));
  }
  tovi::Expected<void, std::string> show_toast(std::string_view, std::string_view) override {
    ++toasts;
    return tovi::unexpected(std::string("notification daemon gone"));
  }
  void exit(int) override {}
  // The qualified name reaches the file's shared runtime, because the member function of the same
  // name hides it; identity_ does the same with ::identity.
  tovi::rt::Runtime& runtime() override { return ::runtime(); }

  int emits = 0;
  int toasts = 0;

 private:
  AppIdentity identity_ = ::identity();
};

TEST(InboundMessage, ToastAndEmitFailuresAreWarnedAndDoNotStopEachOther) {
  LogCapture cap;
  FailingDesktop app;
  handle_inbound_message(app, R"({"type":"REC_SMS"})");
  EXPECT_EQ(app.toasts, 1);
  EXPECT_EQ(app.emits, 1);
  EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::notification",
                           "[tovi] notification failed: notification daemon gone"));
  EXPECT_TRUE(cap.contains(Level::Warn, "tovi_lib::ws", "[ws] emit new-sms failed: no page for new-sms"));
  // Exactly the two warnings are logged, each under its own target with its own prefix.
  EXPECT_EQ(cap.messages().size(), 2u);
}

}  // namespace

namespace {

// Polls up to 1000 times, 10 ms apart (about ten seconds), then checks once more so that a late
// success still counts.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(NewMessageToasts, ABurstKeepsEveryEventAndMergesTheToasts) {
  using namespace std::chrono_literals;
  constexpr auto rec_sms = R"({"type":"REC_SMS"})";
  {
    auto app = std::make_shared<HeadlessAppHandle>(identity(), runtime());
    // With an interval of an hour, the first toast is shown at once and the other 49 wait past the
    // end of the test. All 50 events are emitted anyway.
    tovi::notification::ToastThrottle toasts(app, "收到新消息", 1h);
    for (int i = 0; i < 50; ++i) handle_inbound_message(*app, rec_sms, &toasts);
    EXPECT_EQ(app->events().size(), 50u);
    ASSERT_EQ(app->toasts().size(), 1u);
    EXPECT_EQ(app->toasts()[0].body, "收到新消息");
  }
  {
    // The rest of a burst shows once, when the interval is over.
    auto app = std::make_shared<HeadlessAppHandle>(identity(), runtime());
    tovi::notification::ToastThrottle toasts(app, "收到新消息", 200ms);
    for (int i = 0; i < 3; ++i) handle_inbound_message(*app, rec_sms, &toasts);
    // The first of three is shown at once. The two that follow are merged into a single toast when
    // the 200 ms interval ends, which makes 2.
    EXPECT_TRUE(eventually([&] { return app->toasts().size() == 2; }));
    handle_inbound_message(*app, rec_sms, &toasts);
    EXPECT_TRUE(eventually([&] { return app->toasts().size() == 3; }));
    EXPECT_EQ(app->events().size(), 4u);
  }
  {
    // Without an interval every message shows its own.
    auto app = std::make_shared<HeadlessAppHandle>(identity(), runtime());
    // With no interval, toasts appear at once, so the count is checked without polling.
    tovi::notification::ToastThrottle toasts(app, "收到新消息", 0s);
    for (int i = 0; i < 3; ++i) handle_inbound_message(*app, rec_sms, &toasts);
    EXPECT_EQ(app->toasts().size(), 3u);
  }
}

}  // namespace
