// The few Windows Runtime interfaces a toast needs, declared here because the cross compiler's
// headers have none of them: only the methods called, in their vtable order, and the interfaces
// that are merely passed along as empty shells.
#pragma once

#include <windows.h>
// after windows.h
#include <hstring.h>
#include <inspectable.h>

namespace tovi::platform::windows::toast_abi {

// Runtime class names, which must match the system's exactly.
inline constexpr wchar_t kToastNotificationManagerClass[] =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// Empty shells that are only passed by pointer; no method is ever called through them.
struct IXmlDocument : IInspectable {};
struct IToastNotification : IInspectable {};

// LoadXml is the only method declared, so it must be the first one after the six methods of
// IInspectable.
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

// Only CreateToastNotification is declared. Any method that sat before it would have to be
// declared too, or calls would land in the wrong slot.
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** notification) = 0;
};

// Both methods are declared in this order. Removing or swapping the first would make a call to
// CreateToastNotifierWithId go through the wrong vtable entry.
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                              IToastNotifier** notifier) = 0;
};

// Interface identifiers, one for each interface above. Each must equal the system's identifier for
// that interface byte for byte, or a request for that interface fails.
inline constexpr GUID kIidXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
inline constexpr GUID kIidXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
inline constexpr GUID kIidToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
inline constexpr GUID kIidToastNotification = {
    0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
inline constexpr GUID kIidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID kIidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

}  // namespace tovi::platform::windows::toast_abi
