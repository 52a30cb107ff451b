// The machine identifier that ZireVidify.dll forms. Any thread; the kept text has its own lock.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

using GetCIDWFunction = void __stdcall(wchar_t* buffer, DWORD characters);

// At most 63 characters. Empty while the library gives none, and then asked again on the next call.
std::wstring GetMachineId();

}  // namespace kelozipto
