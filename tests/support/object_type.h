// The type of the object behind one of this process's handles, as a stranger who has copied the
// handle finds it out. Any thread.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>

#include "base/library.h"

namespace kelozipto::test {

// Empty where the system does not answer.
inline std::wstring ObjectTypeName(HANDLE handle) {
  using QueryObject = LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*);
  static auto* const query = FindSystemFunction<QueryObject>(L"ntdll.dll", "NtQueryObject");
  constexpr ULONG kObjectTypeInformation = 2;
  // The name's text follows the record.
  alignas(8) std::uint8_t buffer[1024];
  ULONG length = 0;
  if (query(handle, kObjectTypeInformation, buffer, sizeof buffer, &length) != 0) return {};
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  if (!name->Buffer) return {};
  return {name->Buffer, name->Length / sizeof(wchar_t)};
}

}  // namespace kelozipto::test
