// Lists the running processes with their paths, memory and window state, and answers the small
// questions about them. Any thread; the path cache and the pool have their own locks.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_pool.h"
#include "base/system_processes.h"
#include "model/process_info.h"

namespace kelozipto {

// Building a list also refreshes the audio probe, so that rules see who plays sound now.
class CProcessSampler {
 public:
  using ListSource = std::function<std::optional<SystemProcessList>()>;

  // When `takeList` gives nothing the processes are walked one by one, without their window state
  // and without the system's own.
  explicit CProcessSampler(ListSource takeList = SystemProcessList::Take);

  // Leaves out the processes that ended while the list was made.
  std::vector<ProcessInfo> BuildProcessList();

  // Opens no process that was seen before, and so may hold some that have just ended. The records
  // must go before the sampler does.
  std::vector<Pooled<ProcessInfo>> BuildProcessListPooled();

 private:
  enum class Ended { kLeaveOut, kKeep };

  std::vector<ProcessInfo> ListProcesses(Ended ended) const;

  const ListSource takeList_;
  CRecordPool<ProcessInfo> pool_;
};

// Of the named processes the first with the largest private working set; null when none has any.
const SystemProcess* FindTopMemoryProcess(std::span<const SystemProcess> processes);

// Whether the id names a process, even one that may not be opened or that has ended but is still
// held by a handle.
bool ProcessExists(DWORD pid);

// Compares without regard to case.
bool IsProcessNameRunning(std::wstring_view exeName);

// How many processes run under each lower-case name, the system's own aside. Nothing when the
// processes cannot be listed.
std::optional<std::map<std::wstring, DWORD>> CountProcessesByName();

}  // namespace kelozipto
