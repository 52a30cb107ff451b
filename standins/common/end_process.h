// How the suite's tools end a process.
#pragma once

#include <windows.h>

#include "base/handle.h"

namespace kelozipto {

inline void EndProcess(DWORD pid) {
  constexpr UINT kExitCode = 99;
  const UniqueHandle process{OpenProcess(PROCESS_TERMINATE, FALSE, pid)};
  if (process) TerminateProcess(process.Get(), kExitCode);
}

}  // namespace kelozipto
