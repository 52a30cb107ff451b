// Has the built library call a function of the second host's in place of a system function, so that
// the host can stop or hold up the library at a chosen step. For the second hosts only.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/library.h"

namespace kelozipto::test {

// Redirects each of the library's imports of `name` from `systemLibrary`.
template <class Function>
void RedirectImport(HMODULE library, const wchar_t* systemLibrary, const char* name,
                    Function* replacement) {
  const auto at = [&](DWORD offset) { return reinterpret_cast<std::byte*>(library) + offset; };
  const auto* const dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(library);
  const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(at(dosHeader->e_lfanew));
  const IMAGE_DATA_DIRECTORY table =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  auto* const imports = reinterpret_cast<Function**>(at(table.VirtualAddress));
  DWORD protection = 0;
  VirtualProtect(imports, table.Size, PAGE_READWRITE, &protection);
  const auto original = FindSystemFunction<Function>(systemLibrary, name);
  for (DWORD index = 0; index < table.Size / sizeof *imports; ++index) {
    if (imports[index] == original) imports[index] = replacement;
  }
}

}  // namespace kelozipto::test
