// Owners for handles of every kind. A new kind is one line:
//
//   using UniqueIcon = Unique<HICON, DestroyIcon>;
//
// An owner has no lock: share it between threads only for reading.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <type_traits>
#include <utility>

namespace kelozipto {

// Calls `Close` on the value that it holds when it goes. Move-only.
template <class T, auto Close>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T value) : value_(value) {}
  Unique(Unique&& other) noexcept : value_(other.Release()) {}
  Unique& operator=(Unique&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Unique() { Reset(); }

  explicit operator bool() const { return IsValid(value_); }

  // Null when empty: INVALID_HANDLE_VALUE would pass for the current process.
  T Get() const { return IsValid(value_) ? value_ : T{}; }

  // Closes what is held and gives the address for an out-parameter.
  T* Put() {
    Reset();
    return &value_;
  }

  void Reset(T value = T{}) {
    if (const T old = std::exchange(value_, value); IsValid(old)) Close(old);
  }

  // Gives up ownership without closing.
  T Release() {
    const T value = Get();
    value_ = T{};
    return value;
  }

 private:
  static bool IsValid(T value) {
    if constexpr (std::is_same_v<T, HANDLE>) {
      if (value == INVALID_HANDLE_VALUE) return false;
    }
    return value != T{};
  }

  T value_{};
};

using UniqueHandle = Unique<HANDLE, CloseHandle>;
using UniqueModule = Unique<HMODULE, FreeLibrary>;
using UniqueKey = Unique<HKEY, RegCloseKey>;
using UniqueServiceHandle = Unique<SC_HANDLE, CloseServiceHandle>;
using UniqueFindHandle = Unique<HANDLE, FindClose>;

}  // namespace kelozipto
