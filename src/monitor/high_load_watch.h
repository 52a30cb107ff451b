// Reports a program that dominates the disk or the memory for ten seconds on end, as a "HighIO" or
// a "HighMemory" event. Window thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "base/clock.h"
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
