// A COM callback object around a C++ function, for the WebView2 completion and event handlers
// (one Invoke method each). mingw-w64 has no WRL Callback; this is the little of it we need.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "desktop/callback_guard.hpp"

namespace tovi::desktop::win32 {

template <typename Interface, typename... Args>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Owned by COM from here: the reference it starts with is the caller's to hand over. An exception
  // out of `fn` is logged under `name` and `on_throw` answers instead (it must not throw); without
  // one the runtime is told all went well, as carrying on is safe for most events.
  static Interface* make(const IID& iid, const char* name, Function fn, Function on_throw = {}) {
    return new ComHandler(iid, name, std::move(fn), std::move(on_throw));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guard_callback(
        name_, [&] { return fn_(args...); }, [&] { return on_throw_ ? on_throw_(args...) : S_OK; });
  }

 private:
  ComHandler(const IID& iid, const char* name, Function fn, Function on_throw)
      : iid_(iid), name_(name), fn_(std::move(fn)), on_throw_(std::move(on_throw)) {}
  ~ComHandler() = default;

  IID iid_;
  const char* name_;
  std::atomic<ULONG> refs_{1};
  Function fn_;
  Function on_throw_;
};

// Releases a COM pointer when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComRef& operator=(ComRef other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: the old pointer is released first.
  T** put() {
    *this = ComRef();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tovi::desktop::win32
