// What a process uses: memory and GDI objects. Sizes are in bytes and stop at 0xFFFFFFFF; what
// cannot be read is 0. Any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

#include "base/system_processes.h"

namespace kelozipto {

// The pages that the process shares with no other; before Windows Vista, its whole working set.
DWORD GetPrivateWorkingSet(DWORD pid);
// The handle needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
DWORD GetPrivateWorkingSet(HANDLE process);
// The same figure from the system's list.
DWORD GetPrivateWorkingSet(const SystemProcess& process);

using QueryWorkingSetFn = BOOL WINAPI(HANDLE process, void* buffer, DWORD bytes);

// Walks the working set that `query` gives; nothing when it gives none.
std::optional<std::size_t> CountPrivatePages(HANDLE process, QueryWorkingSetFn& query);

DWORD GetGdiObjectCount(DWORD pid);

// The memory figures of all processes at the moment of construction, for one scan. A process that
// started later is opened and measured. Never changes, so it needs no lock.
class CProcessMemoryInfo {
 public:
  CProcessMemoryInfo();

  // The virtual size, else the private working set.
  DWORD GetProcessMemory(DWORD pid) const;
  DWORD GetPrivateWorkingSet(DWORD pid) const;

 private:
  const SystemProcess* Find(DWORD pid) const;

  std::optional<SystemProcessList> snapshot_;
};

}  // namespace kelozipto
