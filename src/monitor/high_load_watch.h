// Reports a program that dominates the disk or the memory for ten seconds on end, as a "HighIO" or
// a "HighMemory" event. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/clock.h"
#include "base/system_processes.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/game_mode.h"
#include "monitor/load_figures.h"
#include "monitor/load_reporter.h"
#include "monitor/monitor.h"
#include "monitor/reported_names.h"

namespace kelozipto {

// The watch over one kind of load.
class HighLoadWatch {
 public:
  using Finder = std::function<std::optional<HeavyProcess>()>;

  HighLoadWatch(LoadKind kind, Finder findHeaviest, const LoadReporter& reporter,
                const GameMode& gameMode);

  void Step(bool loadIsHigh);

 private:
  std::optional<HeavyProcess> FindHeaviest() const;
  void Begin();
  void Follow();

  const LoadKind kind_;
  const Finder findHeaviest_;
  const LoadReporter& reporter_;
  const GameMode& gameMode_;

  Tick lastCheck_;
  std::optional<DWORD> watchedPid_;
  int hits_ = 0;
};

// The process with the largest private working set, when that is above half of the machine's
// memory; its value is that share in per cent.
std::optional<HeavyProcess> FindDominantMemoryProcess(std::span<const SystemProcess> processes,
                                                      std::uint64_t totalMemory);

// Both watches, over the real machine.
class HighLoadWatches {
 public:
  HighLoadWatches(const CDiskIoMonitor& disk, const GameMode& gameMode,
                  const ICommandLines& commandLines, IEventSink& events,
                  ReportedNames& names = GetReportedNames());

  // Every two seconds, after the disk monitor's tick. Does nothing before Windows Vista.
  void Step(const LoadSnapshot& load);

 private:
  LoadReporter reporter_;
  HighLoadWatch io_;
  HighLoadWatch memory_;
};

}  // namespace kelozipto
