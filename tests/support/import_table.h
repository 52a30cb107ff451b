// Replaces, in one module's import table inside this process, the address through which it calls
// a function of another module. Plain Windows declarations only, so that a host built with
// Microsoft's compiler and no C runtime can use it too. Call it before the module's threads use
// the function, or be content that a call under way goes to either.
#pragma once

#include <windows.h>

namespace kelozipto::test {

// Replaces each of the module's imports of that name from `library` (names in any case). False
// when there is none, or one cannot be written.
inline bool ReplaceImport(HMODULE module, const char* library, const char* function,
                          const void* replacement) {
  auto* const base = reinterpret_cast<BYTE*>(module);
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;

  bool replaced = false;
  for (auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    // The names stay in the lookup table; the loader has written addresses over the other.
    const DWORD names = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
    auto* name = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + names);
    auto* address = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++address) {
      if (IMAGE_SNAP_BY_ORDINAL32(name->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (lstrcmpiA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&address->u1.Function, sizeof address->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return false;
      }
      InterlockedExchange(reinterpret_cast<volatile LONG*>(&address->u1.Function),
                          static_cast<LONG>(reinterpret_cast<UINT_PTR>(replacement)));
      VirtualProtect(&address->u1.Function, sizeof address->u1.Function, protection, &protection);
      replaced = true;
    }
  }
  return replaced;
}

}  // namespace kelozipto::test
