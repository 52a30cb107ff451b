// Where the tray plug-in's notices of starting and ending processes enter the library. They are
// taken without a manager too, but none is flagged before the start is complete.
#pragma once

#include <windows.h>

#include "suite/host_contract.h"

namespace kelozipto {

// Registers for the host's notices and attaches to its process list. True when that list is usable.
// A null host detaches the list and leaves the notices as they are. Any thread.
bool AttachTrayInterface(IHostObject* host);

// The plug-in's callback, on its thread; `context` is the CCloudQueryService. A start that the teen
// mode flags is answered as such, and every other notice is queued.
BOOL __stdcall OnTrayProcessEvent(DWORD, const AdProcessNotice* notice, void* context,
                                  DWORD* answer, DWORD, DWORD);

}  // namespace kelozipto
