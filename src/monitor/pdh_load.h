// Keeps the disk's busy share and the network's load up to date for the load score. The counters
// are dear, so they are read on the task queue, only in smart mode, and only when the cheaper signs
// say that it may matter. Any thread. The counters have a lock of their own, so that no caller
// waits for a reading.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/lock.h"
#include "base/task_queue.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/pdh_counters.h"

namespace kelozipto {

struct CounterLoads {
  DWORD diskBusyPercent = 0;
  DWORD networkLoadPercent = 0;
};

struct CounterChoice {
  bool network = false;
  bool disk = false;
};

// The counters worth reading at these rates, in bytes a second. An unknown rate rules nothing out.
CounterChoice ChooseCounters(std::optional<DWORD> trafficRate, std::optional<DWORD> diskRate);

class CPdhLoad {
 public:
  // The queue must stop before this object goes.
  CPdhLoad(CTaskQueue& tasks, const CDiskIoMonitor& disk) : tasks_(tasks), disk_(disk) {}

  // Until then both loads are 0.
  void Init();
  void Init(const PdhApi& api);

  // Switching off clears both loads.
  void SetEnabled(bool enabled);

  void ScheduleCalc();
  void ScheduleCalcForBall();

  CounterLoads Loads() const { return state_.Lock()->loads; }

 private:
  class CPdhCalcTask;

  struct State {
    bool enabled = false;
    CounterLoads loads;
    std::optional<Tick> lastCalc;
    std::optional<CounterChoice> requested;  // Set while a task waits or runs.
  };

  bool IsDue(Milliseconds interval) const;
  void Request(CounterChoice choice);
  void Calc();

  CTaskQueue& tasks_;
  const CDiskIoMonitor& disk_;
  Guarded<State> state_;
  Guarded<std::unique_ptr<PdhCounters>> counters_;
};

}  // namespace kelozipto
