// Reads the command line out of another process. Any thread.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// Empty when it cannot be read. A 64-bit process needs the suite's 64-bit helper library, and gives
// at most 259 characters.
std::wstring ReadProcessCommandLine(DWORD pid);

}  // namespace kelozipto
