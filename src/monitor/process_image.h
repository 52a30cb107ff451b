// The executable behind a process id. The host's process list is asked before the system, since it
// also knows processes that this one may not open. Any thread.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// The full path in drive-letter form; empty when it cannot be read.
std::wstring GetProcessImagePath(DWORD pid);

// The file name alone; empty when there is no such process.
std::wstring GetProcessBaseName(DWORD pid);

}  // namespace kelozipto
