// The suite's test for solid-state drives, KeloOpt.dll. Any thread.
#pragma once

#include <windows.h>

namespace kelozipto {

using CheckSSDExFunction = BOOL __stdcall(wchar_t driveLetter);

// Whether the drive is solid-state; false without the library.
bool CheckSSDEx(wchar_t driveLetter);

}  // namespace kelozipto
