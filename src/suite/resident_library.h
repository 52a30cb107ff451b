// A sibling library that is loaded on first use and then stays for the life of the process; while
// it is missing, every use looks for it again. Any thread, and no lock: threads that race merely
// add references to the same module.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/library.h"
#include "base/paths.h"

namespace kelozipto {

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

}  // namespace kelozipto
