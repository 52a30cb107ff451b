// Records episodes of high CPU and memory load for the performance centre, each with the program
// to blame unless that is one of the suite's. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/handle.h"
#include "base/system_facts.h"
#include "monitor/cpu_times.h"
#include "monitor/maker_signature.h"
#include "monitor/monitor.h"
#include "monitor/perf_history.h"

namespace kelozipto {

// In bytes; 0 when it cannot be read.
std::uint64_t ReadWorkingSet(DWORD pid);

// From 20 to 98; nothing for a working set of 800 MiB or less.
std::optional<DWORD> WorkingSetScore(std::uint64_t workingSet);

// What an alarm asks of the system.
struct AlarmProbes {
  std::function<std::optional<CpuTimes>()> cpuTimes = GetSystemCpuTimes;
  std::function<MemoryLoad()> memoryLoad = GetMemoryLoadLevel;
  std::function<std::uint64_t(DWORD pid)> workingSet = ReadWorkingSet;
  std::function<bool(const std::wstring& path)> isSignedByMaker = IsSignedByMaker;
};

class CResourceAlarm {
 public:
  explicit CResourceAlarm(const IProcessTable& table, AlarmProbes probes = {})
      : table_(table), probes_(std::move(probes)) {}

  // The checks do nothing unless this finds the performance centre installed.
  void Init();
  void Init(const std::wstring& suiteRoot);

  // Every second, with the load in per cent. Neither waits for another process.
  void CheckCpu(DWORD load);
  void CheckMemory(DWORD load);

  // At the stop: saves what the history could not save before.
  void Stop();

 private:
  struct ProcessSample {
    UniqueHandle process;
    std::uint64_t cpuTime = 0;
    std::wstring path;
  };

  struct Capture {
    CpuTimes start;
    std::vector<ProcessSample> samples;
  };

  std::optional<Capture> BeginCapture() const;
  void CompleteCapture(const Capture& capture);
  void CaptureMemory();
  bool MayBlame(const std::wstring& path) const;

  const IProcessTable& table_;
  const AlarmProbes probes_;

  bool enabled_ = false;
  std::vector<std::wstring> ownFolders_;
  std::optional<Tick> highSince_;
  Tick lastCpuCapture_;  // The system's start at first, so that booting is no episode.
  std::optional<Capture> capture_;
  std::optional<Tick> lastMemoryCheck_;
  CPerfHistory history_;
};

}  // namespace kelozipto
