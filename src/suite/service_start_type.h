// Changes the start type of a service through KeloSysOpt.dll. Any thread.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// The start type is a decimal text.
using ChangeServiceTypeByNameFunction = void __stdcall(const wchar_t* serviceName,
                                                       const wchar_t* startType);

// Looks for the library, once in the life of the process; later calls give that first answer.
bool LoadServiceTypeLibrary();

// Does nothing without the library.
void ChangeServiceTypeByName(const std::wstring& serviceName, int startType);

}  // namespace kelozipto
