// The object of ipcService.dll, which the process holds from the start on and never calls.
// Any thread.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <string>

namespace kelozipto {

// Asks the in-process server at `path` for the IPC object, which the caller releases. A library
// that was loaded stays loaded. E_FAIL when the server has no class factory for it.
HRESULT CreateInprocObject(const std::wstring& path, IUnknown** object);

// Creates the object unless it exists; true when it exists afterwards.
bool EnsureIpcService();

}  // namespace kelozipto
