// A COM callback object around a C++ function, for the WebView2 completion and event handlers
// (one Invoke method each). mingw-w64 has no WRL Callback; this is the little of it we need.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace tovi::desktop::win32 {

template <typename Interface, typename... Args>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Owned by COM from here: the reference it starts with is the caller's to hand over.
  static Interface* make(const IID& iid, Function fn) { return new ComHandler(iid, std::move(fn)); }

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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  ComHandler(const IID& iid, Function fn) : iid_(iid), fn_(std::move(fn)) {}
  ~ComHandler() = default;

  IID iid_;
  std::atomic<ULONG> refs_{1};
  Function fn_;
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
