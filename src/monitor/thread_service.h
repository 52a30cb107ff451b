// Tells which service of a shared host owns a thread, by the tag that Windows keeps in the thread's
// environment block. Any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kelozipto {

// Nothing for a thread that no service created, and for one that cannot be read.
std::optional<std::wstring> GetThreadServiceName(DWORD pid, DWORD threadId);

}  // namespace kelozipto
