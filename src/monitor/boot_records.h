// Reports a boot that was slow, or much slower than the one before, from the records that the
// suite's software manager keeps. The check runs on the task queue's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>

#include "base/task_queue.h"
#include "monitor/monitor.h"
#include "suite/vault_database.h"

namespace kelozipto {

// In seconds; 0 switches a test off.
struct BootThresholds {
  DWORD boottime_min = 0;
  DWORD boottime_diff = 0;
};

// Written by the cloud configuration, read by the timer that queues the check.
struct BootReportSettings {
  std::atomic<bool> enabled = false;
  std::atomic<DWORD> boottime_min = 0;
  std::atomic<DWORD> boottime_diff = 0;

  BootThresholds Thresholds() const { return {boottime_min, boottime_diff}; }
};

// The columns of a row that the report uses.
struct BootRecordEntry {
  DWORD btime = 0;      // Seconds.
  std::string newborn;  // The programs new in this boot, separated by commas.
};

// `mask` unscrambles the boot time. Nothing for a row without one.
std::optional<BootRecordEntry> ParseBootRecord(const VaultRow& row, DWORD mask);

struct SlowBoot {
  DWORD seconds = 0;
  DWORD increase = 0;  // Over the previous boot; 0 when that was not the reason.
  DWORD newPrograms = 0;

  friend bool operator==(const SlowBoot&, const SlowBoot&) = default;
};

// The records come newest first.
std::optional<SlowBoot> FindSlowBoot(std::span<const BootRecordEntry> records,
                                     BootThresholds thresholds);

// Publishes a "LowBoot" event when the last boot was slow.
void CheckSlowBoot(BootThresholds thresholds, IEventSink& events);

class CReportDisplayTask final : public CTaskInfo {
 public:
  CReportDisplayTask(BootThresholds thresholds, IEventSink& events)
      : thresholds_(thresholds), events_(events) {}

  void Run() override { CheckSlowBoot(thresholds_, events_); }

 private:
  BootThresholds thresholds_;
  IEventSink& events_;
};

}  // namespace kelozipto
