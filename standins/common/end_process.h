// How the suite's tools end a process.
#pragma once

#include <windows.h>

#include "base/handle.h"
#include "base/process.h"

namespace kelozipto {

inline void EndProcess(DWORD pid) {
  const UniqueHandle process{OpenProcess(PROCESS_TERMINATE, FALSE, pid)};
  if (process) TerminateProcess(process.Get(), kTerminatedExitCode);
}

}  // namespace kelozipto
