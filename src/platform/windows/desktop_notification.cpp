// Windows toasts through the Windows Runtime's toast notifier for the application identifier.
#include "platform/desktop_notification.hpp"

#include <roapi.h>
#include <winstring.h>

#include <utility>

#include "aumid/windows_text.hpp"
#include "platform/windows/system_text.hpp"
#include "platform/windows/toast_abi.hpp"
#include "platform/windows/toast_xml.hpp"

namespace tovi::platform {
namespace {

namespace abi = windows::toast_abi;

// Holds one COM reference and releases it when destroyed. Copying is forbidden so that no
// reference is released twice. out() and out_void() hand the empty slot to a creating call, typed
// or as void**.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Makes an HSTRING from a view with an explicit length, so the text needs no terminating NUL. The
// creation result is kept in status() instead of being thrown, and the string is deleted on
// destruction.
class HString {
 public:
  explicit HString(std::wstring_view text) {
    hr_ = WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { WindowsDeleteString(h_); }
  HRESULT status() const { return hr_; }
  HSTRING get() const { return h_; }

 private:
  HSTRING h_ = nullptr;
  HRESULT hr_ = S_OK;
};

// The runtime is entered per call and left again: toasts are raised from the main thread and
// from worker threads alike, and a thread that already has COM in another mode is fine as it is.
class RuntimeScope {
 public:
  RuntimeScope() : hr_(RoInitialize(RO_INIT_MULTITHREADED)) {}
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
  ~RuntimeScope() {
    if (SUCCEEDED(hr_)) RoUninitialize();
  }
  // A thread already in another apartment (RPC_E_CHANGED_MODE) can still call the runtime. Only a
  // successful entry is balanced by RoUninitialize, so that case leaves the thread's COM state as
  // it was.
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
  HRESULT status() const { return hr_; }

 private:
  HRESULT hr_;
};

Unexpected<std::string> failure(std::string_view step, HRESULT hr) {
  return unexpected(std::string(step) + ": " +
                    aumid::describe_hresult(hr, windows::system_message(static_cast<unsigned long>(hr))));
}

}  // namespace

// `runtime` is declared first so that it is destroyed last, after every ComPtr below has released
// its object. Each step runs only if the one before succeeded: notifier for `identifier`, XML
// document, toast, Show. A failure returns the step's name with the system's description.
Expected<void, std::string> show_desktop_notification(std::string_view identifier, std::string_view title,
                                                      std::string_view body) {
  RuntimeScope runtime;
  if (!runtime.usable()) return failure("cannot enter the Windows Runtime", runtime.status());

  HString manager_class(abi::kToastNotificationManagerClass);
  ComPtr<abi::IToastNotificationManagerStatics> manager;
  HRESULT hr = RoGetActivationFactory(manager_class.get(), abi::kIidToastNotificationManagerStatics,
                                      manager.out_void());
  if (FAILED(hr)) return failure("no toast notification manager", hr);

  HString app_id(windows::wide_from_utf8(identifier));
  ComPtr<abi::IToastNotifier> notifier;
  hr = manager->CreateToastNotifierWithId(app_id.get(), notifier.out());
  if (FAILED(hr)) return failure("no toast notifier for the application id", hr);

  HString document_class(abi::kXmlDocumentClass);
  ComPtr<IInspectable> document;
  // The activated document is one object reached through two interfaces: IXmlDocumentIO to load
  // the text, then IXmlDocument for the toast factory.
  hr = RoActivateInstance(document_class.get(), document.out());
  if (FAILED(hr)) return failure("cannot create the toast document", hr);
  ComPtr<abi::IXmlDocumentIO> document_io;
  hr = document->QueryInterface(abi::kIidXmlDocumentIO, document_io.out_void());
  if (FAILED(hr)) return failure("cannot create the toast document", hr);
  // The title and body go into the toast markup, which is converted to UTF-16 for LoadXml.
  HString xml(windows::wide_from_utf8(windows::toast_xml(title, body)));
  hr = document_io->LoadXml(xml.get());
  if (FAILED(hr)) return failure("cannot read the toast document", hr);
  ComPtr<abi::IXmlDocument> content;
  hr = document->QueryInterface(abi::kIidXmlDocument, content.out_void());
  if (FAILED(hr)) return failure("cannot read the toast document", hr);

  HString toast_class(abi::kToastNotificationClass);
  ComPtr<abi::IToastNotificationFactory> factory;
  hr = RoGetActivationFactory(toast_class.get(), abi::kIidToastNotificationFactory, factory.out_void());
  if (FAILED(hr)) return failure("no toast factory", hr);
  ComPtr<abi::IToastNotification> toast;
  hr = factory->CreateToastNotification(content.get(), toast.out());
  if (FAILED(hr)) return failure("cannot create the toast", hr);

  // The notifier refusing the toast is reported as a separate step from failing to build it.
  hr = notifier->Show(toast.get());
  if (FAILED(hr)) return failure("the toast was refused", hr);
  return {};
}

}  // namespace tovi::platform
