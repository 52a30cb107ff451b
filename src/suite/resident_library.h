// Sibling libraries that stay for the life of the process once loaded. Any thread, and no lock:
// threads that race merely add references to the same module.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/library.h"
#include "base/paths.h"

namespace kelozipto {

// Loaded on first use; while it is missing, every use looks for it again.
class ResidentLibrary {
 public:
  // The path is relative to the suite root.
  constexpr explicit ResidentLibrary(const wchar_t* path) : path_(path) {}

  // Null when the library does not load.
  HMODULE Load() {
    if (const HMODULE module = module_) return module;
    const HMODULE module = LoadLibraryByPath(MakeSuitePath(path_)).Release();
    if (module) module_ = module;
    return module;
  }

  template <class Function>
  Function* Find(const char* name) {
    return FindFunction<Function>(Load(), name);
  }

 private:
  const wchar_t* path_;
  std::atomic<HMODULE> module_ = nullptr;
};

// Looked for once, at the start. One that is missing then stays missing, so that a host that has
// run for weeks without it does not take on a file that appears later.
class StartLibrary {
 public:
  // The path is relative to the suite root.
  constexpr explicit StartLibrary(const wchar_t* path) : path_(path) {}

  // The first call looks for the library; later calls give what it found. Null when it was missing.
  HMODULE Load() {
    if (!tried_.exchange(true)) module_ = LoadLibraryByPath(MakeSuitePath(path_)).Release();
    return module_;
  }

  // Null before Load, and when the library was missing then.
  template <class Function>
  Function* Find(const char* name) const {
    return FindFunction<Function>(module_, name);
  }

 private:
  const wchar_t* path_;
  std::atomic<bool> tried_ = false;
  std::atomic<HMODULE> module_ = nullptr;
};

}  // namespace kelozipto
