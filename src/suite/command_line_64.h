// Reads the command line of a 64-bit process through x64for32lib.dll. Any thread.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

using GetCommandLine64Function = void __stdcall(HANDLE process, wchar_t* buffer, DWORD characters);

// Looks for the library, once in the life of the process; later calls give that first answer.
bool Load64BitProxyLibrary();

// At most 259 characters; empty without the library or when the process cannot be read. The handle
// needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
std::wstring GetCommandLine64(HANDLE process);

}  // namespace kelozipto
