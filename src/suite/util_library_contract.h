// The one object of Rozodazi.dll. Shared by the loader and the stand-in.
#pragma once

#include "suite/object_contract.h"

namespace kelozipto {

inline constexpr wchar_t kUtilLibraryFile[] = L"Rozodazi.dll";

struct IUtilValue : IUnknown {
  static constexpr GUID kId{
      0xAEF59C5A, 0x6695, 0x4F74, {0x96, 0xA8, 0x3F, 0x02, 0xA2, 0x33, 0xF0, 0x28}};

  // 4. What the value means is the library's business.
  virtual HRESULT __stdcall GetValue(DWORD* value) = 0;
};

}  // namespace kelozipto
