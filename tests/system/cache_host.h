// What a test and the second hosts of the verdict cache tests agree on.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// Set by the test when the host shall stop, and so save its cache.
inline std::wstring SaveNowEventName(DWORD pid) { return L"SaveNow" + std::to_wstring(pid); }

}  // namespace kelozipto
