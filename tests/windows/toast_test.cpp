// Toasts: the document a toast is made from, and the call as far as the system offers toasts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/desktop_notification.hpp"
#include "platform/windows/toast_xml.hpp"

namespace tovi::test::windows {
namespace {

TEST(Toast, DocumentCarriesTitleAndBodyAsWritten) {
  using tovi::platform::windows::toast_xml;
  const std::string head = R"(<toast><visual><binding template="ToastGeneric"><text>)";
  const std::string tail = "</text></binding></visual></toast>";
  struct Case {
    std::string_view title, body, expected_title, expected_body;
  };
  const Case cases[] = {
      {"禾朔短信助手", "收到新消息", "禾朔短信助手", "收到新消息"},
      {"cn.quorbent.tovi", "", "cn.quorbent.tovi", ""},
      {"a<b>&c", "\"x\" 'y'", "a&lt;b&gt;&amp;c", "&quot;x&quot; &apos;y&apos;"},
      {"line\none\ttab",
       "bell\x07"
       "end",
       "line\none\ttab",
       "bell\xEF\xBF\xBD"
       "end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toast_xml(c.title, c.body),
              head + std::string(c.expected_title) + "</text><text>" + std::string(c.expected_body) + tail);
  }
}

// Wine has no toast notifier: the call must come back with the failing step and its HRESULT
// rather than crash or hang. On Windows the toast shows.
TEST(Toast, RaisingAToastComesBackWithItsOutcome) {
  auto shown = tovi::platform::show_desktop_notification("cn.quorbent.tovi", "禾朔短信助手", "收到新消息");
  if (!shown) {
    EXPECT_NE(shown.error().find(": HRESULT(0x8"), std::string::npos) << shown.error();
    std::printf("toast not shown here: %s\n", shown.error().c_str());
  }
}

}  // namespace
}  // namespace tovi::test::windows
