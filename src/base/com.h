// Owners for reference-counted objects, BSTRs and a thread's COM initialisation.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <utility>

#include "base/handle.h"

namespace kelozipto {

// Holds one reference to anything with Release(). Move-only, so it never calls AddRef().
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over the caller's reference.
  explicit ComPtr(T* object) : object_(object) {}
  ComPtr(ComPtr&& other) noexcept : object_(other.Detach()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    Reset(other.Detach());
    return *this;
  }
  ~ComPtr() { Reset(); }

  explicit operator bool() const { return object_ != nullptr; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  T* Get() const { return object_; }

  // Release what is held and give the address for an out-parameter.
  T** Put() {
    Reset();
    return &object_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  void Reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) old->Release();
  }

  // Hands the reference to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

using UniqueBstr = Unique<BSTR, SysFreeString>;

// Keeps COM initialised on this thread. An apartment that the host chose already is left as it is.
class [[nodiscard]] ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED)
      : result_(CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

  // Whether COM can be used.
  explicit operator bool() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace kelozipto
