// Passes the residual-notice switch on to lanplay.dll. Any thread.
#pragma once

#include <windows.h>

namespace kelozipto {

using SetGroupResidualNotifySwitchFunction = void __stdcall(DWORD state);

// Does nothing unless the host has loaded that library.
void SetGroupResidualNotifySwitch(DWORD state);

}  // namespace kelozipto
