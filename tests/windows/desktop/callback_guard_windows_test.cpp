// The guards in the Win32 back end's own callbacks, with the system calling them: a WebView2
// handler whose body throws answers as its fallback says, and a task posted to the main thread that
// throws leaves the tasks behind it to run.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <stdexcept>
#include <string>

#include "desktop/main_thread.hpp"
#include "desktop/win32/com_handler.hpp"
#include "desktop/win32/main_thread.hpp"
#include "support/log_capture.hpp"

namespace {

using tovi::desktop::win32::ComHandler;
using tovi::logging::Level;
using ScriptDone = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// The handler is called as WebView2 would call it, and released after that single call, since each
// case uses its handler once.
HRESULT invoke(ICoreWebView2ExecuteScriptCompletedHandler* handler, HRESULT result, LPCWSTR text) {
  HRESULT answer = handler->Invoke(result, text);
  handler->Release();
  return answer;
}

// A body that returns gives its own result and logs nothing. A throwing body without a fallback is
// logged and answers S_OK. With a fallback, the fallback's result is returned. Warnings accumulate
// in the one LogCapture, hence the expected counts 0, 1 and 2.
TEST(CallbackGuardWindows, AWebViewHandlerThatThrowsIsLoggedAndItsFallbackAnswers) {
  tovi::test::LogCapture log;
  auto throws = [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no answer for the page"); };
  std::wstring seen;
  auto refuse = [&](HRESULT, LPCWSTR text) {
    seen = text;
    return E_ABORT;
  };
  const IID& iid = IID_ICoreWebView2ExecuteScriptCompletedHandler;
  struct Case {
    const char* what;
    ICoreWebView2ExecuteScriptCompletedHandler* handler;
    HRESULT answer;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"a body that answers",
       ScriptDone::make(iid, "the script handler", [](HRESULT, LPCWSTR) { return S_FALSE; }), S_FALSE, 0},
      // Carrying on is the default.
      {"a body that throws", ScriptDone::make(iid, "the script handler", throws), S_OK, 1},
      {"a body that throws, with a fallback", ScriptDone::make(iid, "the script handler", throws, refuse),
       E_ABORT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(invoke(c.handler, S_OK, L"null"), c.answer);
    EXPECT_EQ(log.messages(Level::Warn).size(), c.warnings);
  }
  // refuse recorded the text the handler was invoked with, so the fallback receives the original
  // arguments.
  EXPECT_EQ(seen, L"null") << "the fallback did not get the call's arguments";
  EXPECT_TRUE(
      log.contains(Level::Warn, "tovi::desktop", "[tovi] the script handler failed: no answer for the page"));
}

// The queue is started before anything is posted, and the tasks run as the loop below dispatches
// messages. After the throwing task, the second task runs, and its PostQuitMessage makes
// GetMessageW return 0, which ends the loop.
TEST(CallbackGuardWindows, ATaskOnTheMainThreadThatThrowsLeavesTheNextToRun) {
  tovi::test::LogCapture log;
  ASSERT_TRUE(tovi::desktop::win32::start_main_thread_queue());
  bool next_ran = false;
  tovi::desktop::post_to_main([] { throw std::runtime_error("the window is gone"); });
  tovi::desktop::post_to_main([&] {
    next_ran = true;
    PostQuitMessage(0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_TRUE(next_ran);
  EXPECT_TRUE(log.contains(Level::Warn, "tovi::desktop",
                           "[tovi] a task on the main thread failed: the window is gone"));
}

}  // namespace
