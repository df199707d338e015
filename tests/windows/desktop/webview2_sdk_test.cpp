// The WebView2 SDK as this toolchain builds with it: the header compiles with mingw-w64 (a handler
// implementing one of its interfaces checks the declarations), and the loader linked through its
// import library, beside the program, answers. Wine has no WebView2 runtime, so the loader reports
// that; on Windows it reports the installed runtime.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <atomic>

namespace {

class EnvironmentCreated final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override {
    result_ = result;
    if (environment != nullptr) environment->Release();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  HRESULT result_ = E_PENDING;
};

TEST(WebView2Sdk, LoaderBesideTheProgramAnswers) {
  LPWSTR version = nullptr;
  HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  EXPECT_NE(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
  if (SUCCEEDED(hr) && version != nullptr) {
    EXPECT_NE(version[0], L'\0');
    CoTaskMemFree(version);
  } else {
    // No runtime: an error, not an empty success.
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(version, nullptr);
  }

  int order = 0;
  ASSERT_EQ(CompareBrowserVersions(L"1.0.2903.40", L"100.0.0.0", &order), S_OK);
  EXPECT_LT(order, 0);
  ASSERT_EQ(CompareBrowserVersions(L"120.0.1.2", L"120.0.1.2", &order), S_OK);
  EXPECT_EQ(order, 0);
}

TEST(WebView2Sdk, CreatingAnEnvironmentWithoutRuntimeFailsAsAValue) {
  LPWSTR version = nullptr;
  if (SUCCEEDED(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) && version != nullptr) {
    CoTaskMemFree(version);
    GTEST_SKIP() << "a WebView2 runtime is installed";
  }
  EnvironmentCreated handler;
  HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, &handler);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

}  // namespace
