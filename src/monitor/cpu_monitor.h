// Measures the CPU load of the system and, while that is high, of single processes, and reports a
// process that keeps the processors busy. It belongs to the window thread; the settings,
// GetProcessCpu and GetTopCpuProcess are for any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/bounded_map.h"
#include "base/clock.h"
#include "base/handle.h"
#include "base/lock.h"
#include "monitor/cpu_times.h"
#include "monitor/high_cpu_report_thread.h"
#include "monitor/load_reporter.h"
#include "monitor/load_watch.h"
#include "monitor/monitor.h"
#include "monitor/reported_names.h"

namespace kelozipto {

class CProcCpuMonitor {
 public:
  CProcCpuMonitor(CLoadWatch& loadWatch, IProcessTable& table, IEventSink& events,
                  ReportedNames& names = GetReportedNames());

  // Every fourth second.
  void Tick();
  void Tick(const CpuTimes& now);

  DWORD SystemCpu() const { return system_.Percent(); }

  // Asks the load watch again without giving it a sample, from the caller's previous answer. The
  // answer becomes the monitor's own previous answer too, from which its next tick asks.
  bool RetestLoad(bool previousAnswer);

  // Per cent, as of the last pass; nothing while the system is too quiet for passes.
  std::optional<DWORD> GetProcessCpu(DWORD pid) const;
  std::optional<BusyProcess> GetTopCpuProcess() const;

  void CloseProcessHandles();
  // Final: ends the report thread and closes the handles.
  void Stop();

  std::atomic<DWORD> cpuThreshold = 101;  // Per cent from which to report; above 100 never.
  std::atomic<bool> samplingEnabled = true;
  std::atomic<bool> forceFlag = false;  // Has the next tick let go of the ended processes.

 private:
  struct Pass {
    std::vector<DWORD> pids;
    bool findsBusy = false;
  };

  struct Sample {
    std::uint64_t creationTime = 0;
    std::uint64_t processTime = 0;
    std::uint64_t systemTotal = 0;
  };

  bool CountBusyTick();
  std::optional<Pass> PlanPass();
  void SampleProcesses(std::uint64_t systemTotal, const Pass& pass);
  HANDLE KeptHandle(DWORD pid);
  std::optional<DWORD> SampleProcess(DWORD pid, std::uint64_t systemTotal);
  bool HasStayedBusy(DWORD pid, std::optional<DWORD> percent);
  void Prune(std::uint64_t systemTotal);
  void Report(const BusyProcess& process);

  CLoadWatch& loadWatch_;
  IProcessTable& table_;

  SystemCpuMeter system_;
  bool lastAnswer_ = false;
  int highCount_ = 0;

  std::map<DWORD, UniqueHandle> handles_;
  std::map<DWORD, Sample> samples_;
  std::map<DWORD, kelozipto::Tick> busySince_;
  // A process that was reported stays so until this many others were.
  static constexpr std::size_t kMaxReportedPids = 1000;
  BoundedSet<DWORD> reportedPids_{kMaxReportedPids};
  Guarded<std::map<DWORD, DWORD>> percents_;

  LoadReporter reporter_;
  HighCpuReportThread reportThread_;
};

}  // namespace kelozipto
