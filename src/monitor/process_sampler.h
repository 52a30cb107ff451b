// Lists the running processes with their paths, memory and window state, and answers the small
// questions about them. Any thread; the path cache and the pool have their own locks.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_pool.h"
#include "model/process_info.h"

namespace kelozipto {

// Building a list also refreshes the audio probe, so that rules see who plays sound now.
class CProcessSampler {
 public:
  // Leaves out the processes that ended while the list was made.
  std::vector<ProcessInfo> BuildProcessList();

  // Opens no process that was seen before, and so may hold some that have just ended. The records
  // must go before the sampler does.
  std::vector<Pooled<ProcessInfo>> BuildProcessListPooled();

  // The process with the largest private working set: its identity, name and memory only. Nothing
  // before Windows Vista.
  static std::optional<ProcessInfo> GetTopMemoryProcess();

 private:
  CRecordPool<ProcessInfo> pool_;
};

// Whether the id names a process, even one that may not be opened or that has ended but is still
// held by a handle.
bool ProcessExists(DWORD pid);

// Compares without regard to case.
bool IsProcessNameRunning(std::wstring_view exeName);

// How many processes run under each lower-case name, the system's own aside. Nothing when the
// processes cannot be listed.
std::optional<std::map<std::wstring, DWORD>> CountProcessesByName();

}  // namespace kelozipto
