// The bytes that each process has read from and written to disk in the last eight seconds. The
// counting belongs to the window thread; the const operations are for any thread. Rates are bytes
// a second.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <set>

#include "base/lock.h"
#include "monitor/disk_trace.h"
#include "monitor/io_counts.h"
#include "monitor/load_reporter.h"
#include "monitor/load_watch.h"

namespace kelozipto {

struct DiskRates {
  DWORD read = 0;
  DWORD write = 0;
  DWORD total = 0;
};

struct ProcessIoRate {
  DWORD pid = 0;
  DWORD rate = 0;
};

// The last four windows of two seconds.
class CDiskIoHistory {
 public:
  void Rotate(IoCountsByPid window);
  IoCountsByPid Sum() const;

  // Empties all windows, and keeps that process id out of them for good.
  void Reset(DWORD pid);

 private:
  std::array<IoCountsByPid, 4> slots_;
  std::size_t next_ = 0;
  std::set<DWORD> excluded_;
};

class CDiskIoMonitor {
 public:
  explicit CDiskIoMonitor(CLoadWatch& loadWatch, TraceFlavour flavour = SystemTraceFlavour(),
                          const TraceApi& api = {})
      : loadWatch_(loadWatch), flavour_(flavour), trace_(flavour, api) {}

  // The window hands the trace's messages to AddWriteBytes and AddReadBytes.
  void StartTrace(const MessageWindow& window) { trace_.Start(window); }
  void StopTrace() { trace_.Stop(); }
  bool EtwEventSeen() const { return trace_.EtwEventSeen(); }

  void AddWriteBytes(DWORD pid, DWORD bytes) { current_[pid].written += bytes; }
  void AddReadBytes(DWORD pid, DWORD bytes) { current_[pid].read += bytes; }

  // Every two seconds, in this order.
  void RotateHistory();
  void Tick();

  // After a process was closed for its disk I/O.
  void ResetHistory(DWORD pid);

  DiskRates Rates() const { return last_.Lock()->rates; }
  DWORD GetProcessIoRate(DWORD pid) const;
  std::optional<ProcessIoRate> GetTopIoProcess() const;

  // The running program that is to blame while the rate is high.
  std::optional<HeavyProcess> GetTopIoProcessInfo() const;

  // Whether there was one at the last tick. Never from Windows 8 on.
  bool HighIoFlag() const { return highIoFlag_; }

 private:
  struct LastWindow {
    IoCountsByPid counts;
    DiskRates rates;
  };

  CLoadWatch& loadWatch_;
  const TraceFlavour flavour_;
  IoCountsByPid current_;
  CDiskIoHistory history_;
  Guarded<LastWindow> last_;
  std::atomic<bool> previousIoAnswer_ = false;
  std::atomic<bool> highIoFlag_ = false;
  DiskTrace trace_;
};

}  // namespace kelozipto
