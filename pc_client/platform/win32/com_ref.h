// One owned reference to a COM interface, released when the holder goes,
// and the failure of a COM call as an exception.
#pragma once

#include <unknwn.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelbo::platform::win32 {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns.
  explicit ComRef(T* p) : p_(p) {}
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  // The slot a call fills with a new reference; any held one goes first.
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

  // Another interface of the same object; empty when it has none.
  template <class U>
  ComRef<U> query(const IID& iid) const {
    ComRef<U> other;
    if (p_ && FAILED(p_->QueryInterface(iid, other.out_void()))) other.reset();
    return other;
  }

 private:
  T* p_ = nullptr;
};

// Throws "<what> failed (HRESULT 0x...)" when `hr` is a failure.
inline void check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    throw std::runtime_error(what + " failed (HRESULT " + code + ")");
  }
}

}  // namespace pelbo::platform::win32
