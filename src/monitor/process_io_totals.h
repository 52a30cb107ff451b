// How much each process has read and written since it started, from one system list that serves
// for a second. Any thread; the list is taken outside the lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>

#include "base/clock.h"
#include "base/lock.h"
#include "base/system_processes.h"

namespace kelozipto {

// Whole megabytes.
struct IoMegabytes {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
};

IoMegabytes IoMegabytesOf(const SystemProcess& process);

class ProcessIoTotals {
 public:
  // A call that finds the figures stale renews them for the next callers and itself gets nothing.
  std::optional<IoMegabytes> GetProcessIoMegabytes(DWORD pid);

 private:
  struct Cache {
    std::map<DWORD, IoMegabytes> totals;
    Tick refreshed;
  };

  void Refresh();

  Guarded<Cache> cache_;
};

}  // namespace kelozipto
