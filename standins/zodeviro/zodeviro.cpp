// Stands in for the force-kill library: ends the processes, and appends each id to Zodeviro.log.

#include <windows.h>

#include <span>
#include <string>

#include "base/no_throw.h"
#include "common/end_process.h"
#include "common/log_file.h"
#include "suite/kill_tools.h"

namespace kelozipto {

extern "C" __declspec(dllexport) FKProcessFunction FKProcess;

void __stdcall FKProcess(const DWORD* pids, DWORD count) {
  for (const DWORD pid : std::span{pids, count}) {
    NoThrow([pid] { AppendLogLine(L"Zodeviro.log", std::to_wstring(pid)); });
    EndProcess(pid);
  }
}

}  // namespace kelozipto
