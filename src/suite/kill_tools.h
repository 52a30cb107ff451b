// The suite's two ways to end a process that resists: the kill tool Dozered.exe and the force-kill
// library Zodeviro.dll. Both take bare process ids, so the caller first makes sure that each id is
// still the process that it means. Any thread.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "base/handle.h"

namespace kelozipto {

using FKProcessFunction = void __stdcall(const DWORD* pids, DWORD count);

// Starts the tool and gives its process, without waiting for it.
UniqueHandle StartKillTool(std::wstring_view arguments);

// Hands the ids to the force-kill library. False, with nothing loaded, for an empty list or when
// the deep-scan module is not installed; otherwise true, whatever the library does.
bool RequestForceKill(std::span<const DWORD> pids);

}  // namespace kelozipto
