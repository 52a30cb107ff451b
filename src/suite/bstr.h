// Texts as the sibling libraries pass them. Shared by the loaders and the stand-ins.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <new>
#include <string>
#include <string_view>

#include "base/com.h"

namespace kelozipto {

inline UniqueBstr MakeBstr(std::wstring_view text) {
  UniqueBstr copy{SysAllocStringLen(text.data(), text.size())};
  if (!copy) throw std::bad_alloc{};
  return copy;
}

// Up to the first NUL; a null BSTR is the empty text.
inline std::wstring BstrText(BSTR text) { return text ? text : L""; }

// Frees what a record's field holds and puts a copy of `text` there.
inline void ReplaceBstr(BSTR& field, std::wstring_view text) {
  UniqueBstr copy = MakeBstr(text);
  SysFreeString(field);
  field = copy.Release();
}

}  // namespace kelozipto
