// Reports a busy service host under the service that owns its busiest thread. Finding that thread
// takes two seconds, so it is done on a thread of its own, one host at a time. Any thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "base/lock.h"
#include "base/on_demand_worker.h"
#include "monitor/load_reporter.h"
#include "monitor/thread_service.h"

namespace kelozipto {

class HighCpuReportThread {
 public:
  using ServiceLookup = std::function<std::optional<std::wstring>(DWORD pid, DWORD threadId)>;

  explicit HighCpuReportThread(const LoadReporter& reporter,
                               ServiceLookup findService = GetThreadServiceName);

  void Report(HeavyProcess host);

  // Final. Drops what is not yet reported.
  void Stop();

 private:
  void Drain();
  std::optional<HeavyProcess> TakeNext();
  std::optional<DWORD> FindBusiestThread(DWORD pid) const;

  const LoadReporter& reporter_;
  const ServiceLookup findService_;
  Guarded<std::deque<HeavyProcess>> waiting_;
  OnDemandWorker worker_;
};

}  // namespace kelozipto
