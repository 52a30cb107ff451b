// What a test and the second host of the icon index test agree on.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// Set by the host when its library is about to replace the icon index, and waits.
inline std::wstring IndexReplacingEventName(DWORD pid) {
  return L"IndexReplacing" + std::to_wstring(pid);
}

// Set by the test when the host's library shall go on and replace the index.
inline std::wstring GoAheadEventName(DWORD pid) { return L"GoAhead" + std::to_wstring(pid); }

}  // namespace kelozipto
