// The library's one kind of lock, and data that cannot be reached without it. Both are re-entrant.
#pragma once

#include <windows.h>

#include <utility>

// Tells clang that what a function returns points into the argument so marked, or into the object
// itself when it follows the function's qualifiers, so that it can flag a pointer that outlives it.
#if __has_cpp_attribute(clang::lifetimebound)
#define KELOZIPTO_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define KELOZIPTO_LIFETIMEBOUND
#endif

namespace kelozipto {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection() { DeleteCriticalSection(&section_); }

 private:
  friend class ScopedLock;

  mutable CRITICAL_SECTION section_;
};

class [[nodiscard]] ScopedLock {
 public:
  explicit ScopedLock(const CriticalSection& lock) : section_(lock.section_) {
    EnterCriticalSection(&section_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION& section_;
};

// Points at guarded data and holds its lock for as long as it lives: to the end of the full
// expression unless it has a name. Name it before a range-for or an `if` that keeps a reference:
// in `for (auto& x : *data.Lock())` the lock is gone before the first step.
template <class T>
class [[nodiscard]] Locked {
 public:
  Locked(const CriticalSection& lock, T& value) : lock_(lock), value_(value) {}

  T* operator->() const KELOZIPTO_LIFETIMEBOUND { return &value_; }
  T& operator*() const KELOZIPTO_LIFETIMEBOUND { return value_; }

 private:
  ScopedLock lock_;
  T& value_;
};

template <class T>
class Guarded {
 public:
  Guarded() : value_() {}
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked<T> Lock() { return {lock_, value_}; }
  Locked<const T> Lock() const { return {lock_, value_}; }

 private:
  CriticalSection lock_;
  T value_;
};

}  // namespace kelozipto
