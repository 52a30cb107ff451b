// The machine's load as the exports, the speed ball and other processes see it. The sampling steps
// belong to the window thread; the rest is for any thread. One lock guards all figures; only the
// counter holder's lock is ever taken inside it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/lock.h"
#include "base/system_facts.h"
#include "kelozipto/records.h"
#include "monitor/cpu_monitor.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/load_score.h"
#include "monitor/pdh_load.h"

namespace kelozipto {

// Loads are per cent.
struct LoadSnapshot {
  bool smartMode = false;

  DWORD cpuUsage = 0;
  DWORD diskRate = 0;  // Bytes a second.
  DWORD diskBusy = 0;
  DWORD networkLoad = 0;
  DWORD memoryLoad = 0;
  DWORD memoryLevel = 0;
  std::uint64_t usedMemory = 0;  // Bytes.

  // What the monitors answered, and the copies that the host is shown.
  bool highCpuAnswer = false;
  bool highIoAnswer = false;
  bool highCpu = false;
  bool highIo = false;

  LoadScore shown;      // The load score; 0 until it is computed in smart mode.
  LoadScore published;  // For other processes: the load score, or else the memory load.

  LoadScore Memory() const { return {memoryLoad, memoryLevel}; }
  LoadScore Displayed() const { return smartMode ? shown : Memory(); }
};

struct BallRequest {
  bool promptCounters = false;  // Have the performance counters read soon.
  bool comparing = false;       // Display the lower of the load score and the memory load.
};

struct BallFigures {
  LoadSnapshot load;
  LoadScore display;
  bool scoreDisplayed = false;
  DiskRates diskRates;
};

class LoadFigures {
 public:
  LoadFigures(CProcCpuMonitor& cpu, const CDiskIoMonitor& disk, CPdhLoad& counters)
      : cpu_(cpu), disk_(disk), counters_(counters) {}

  // The sampling steps, in the order of a tick.
  void SampleCpuAndDisk();  // After the CPU monitor's tick.
  void SampleHighCpu();
  void SampleHighIo();
  void PublishHighFlags();
  void SampleMemory(const MemoryLoad& memory = GetMemoryLoadLevel());
  void UpdateScore();

  // Gives the raw score, before smoothing.
  DWORD ComputeLoadScore();
  void OnSetSmartMode(bool on);

  // Around the start of an optimisation run.
  void BeginHold();
  void EndHold();

  LoadSnapshot Snapshot() const { return state_.Lock()->figures; }
  BallFigures FillBallInfo(const BallRequest& request);

  // False, with nothing written, for a null pointer or an unknown kind.
  bool GetUnknownData(FigureKind kind, DWORD* out);
  bool GetOutData(UsageFigures* out) const;

  // Refused unless they add up to exactly 100.
  bool SetWeights(const ResourceShares& weights);

  // The weight of a resource under strain, from 1 to 100; 0 is not configured.
  std::atomic<DWORD> ioMax = 0;
  std::atomic<DWORD> memMax = 0;
  std::atomic<DWORD> cpuMax = 0;
  std::atomic<DWORD> netMax = 0;
  std::atomic<DWORD> historyLength = 5;  // Raw scores in the average.

 private:
  struct State {
    LoadSnapshot figures;
    std::optional<ResourceShares> weights;
    ScoreHistory history;
    ScoreHold hold;
  };

  void TakeCounterLoads();
  LoadSnapshot SnapshotWithScore();

  CProcCpuMonitor& cpu_;
  const CDiskIoMonitor& disk_;
  CPdhLoad& counters_;
  Guarded<State> state_;
};

}  // namespace kelozipto
