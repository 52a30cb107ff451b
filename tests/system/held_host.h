// What a test and the second host that it holds up agree on, for the tests of files that hosts in
// several processes share.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// Set by the host when its library is about to replace the file, and waits.
inline std::wstring ReplacingEventName(DWORD pid) { return L"Replacing" + std::to_wstring(pid); }

// Set by the test when the host's library shall go on and replace the file.
inline std::wstring GoAheadEventName(DWORD pid) { return L"GoAhead" + std::to_wstring(pid); }

}  // namespace kelozipto
