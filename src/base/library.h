// Loading libraries and finding their functions. Nothing is ever loaded by a bare name, which would
// let a file in the current folder take a library's place. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "base/handle.h"

namespace kelozipto {

// Empty unless `path` is a full path that loads.
UniqueModule LoadLibraryByPath(const std::wstring& path);

// A library of the system folder, which then stays loaded; null when this Windows has none.
HMODULE SystemLibrary(const wchar_t* fileName);

// `Fn` is a function type or a pointer to one. Null when the module is null or lacks the function.
template <class Fn>
std::remove_pointer_t<Fn>* FindFunction(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // void (*)() is the one function pointer that converts to any other without a warning.
  const auto function = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  return reinterpret_cast<std::remove_pointer_t<Fn>*>(function);
}

// For the functions that Windows XP lacks. The result stays valid, so keep it in a static.
template <class Fn>
std::remove_pointer_t<Fn>* FindSystemFunction(const wchar_t* fileName, const char* name) {
  return FindFunction<Fn>(SystemLibrary(fileName), name);
}

}  // namespace kelozipto
