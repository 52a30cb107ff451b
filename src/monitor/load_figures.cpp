#include "monitor/load_figures.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/random.h"

namespace kelozipto {
namespace {

constexpr DWORD kHighestShownScore = 99;
constexpr DWORD kBusyLevel = 2;
constexpr DWORD kLowestBusyLoad = 90;
constexpr DWORD kBusyLoadSpread = 9;

struct SingleFigure {
  FigureKind kind;
  DWORD FigureSet::*figure;
};

constexpr SingleFigure kSingleFigures[] = {
    {FigureKind::kHighIo, &FigureSet::highIo},
    {FigureKind::kHighCpu, &FigureSet::highCpu},
    {FigureKind::kMemoryLevel, &FigureSet::memoryLevel},
    {FigureKind::kMemoryLoad, &FigureSet::memoryLoad},
    {FigureKind::kOverallLevel, &FigureSet::level},
    {FigureKind::kOverallLoad, &FigureSet::score},
};

FigureSet Combine(const LoadSnapshot& load, LoadScore memory, LoadScore overall) {
  return {.highCpu = load.highCpu,
          .highIo = load.highIo,
          .cpuUsage = load.cpuUsage,
          .memoryLoad = memory.score,
          .memoryLevel = memory.level,
          .level = overall.level,
          .score = overall.score};
}

FigureSet ScoreFigures(const LoadSnapshot& load) { return Combine(load, {}, load.shown); }

FigureSet MemoryFigures(const LoadSnapshot& load) {
  if (!load.highCpu && !load.highIo) return Combine(load, load.Memory(), load.Memory());
  const DWORD busyLoad =
      kLowestBusyLoad + static_cast<DWORD>(WeakRandom{}.Next()) % kBusyLoadSpread;
  return Combine(load, load.Memory(), {busyLoad, kBusyLevel});
}

}  // namespace

void LoadFigures::SampleCpuAndDisk() {
  const DWORD cpuUsage = cpu_.SystemCpu();
  const DWORD diskRate = disk_.Rates().total;

  const auto state = state_.Lock();
  state->figures.cpuUsage = cpuUsage;
  state->figures.diskRate = diskRate;
}

void LoadFigures::SampleHighCpu() {
  const bool answer = cpu_.RetestLoad(Snapshot().highCpuAnswer);
  state_.Lock()->figures.highCpuAnswer = answer;
}

void LoadFigures::SampleHighIo() {
  const bool answer = disk_.HighIoFlag();
  state_.Lock()->figures.highIoAnswer = answer;
}

void LoadFigures::PublishHighFlags() {
  const auto state = state_.Lock();
  state->figures.highCpu = state->figures.highCpuAnswer;
  state->figures.highIo = state->figures.highIoAnswer;
}

void LoadFigures::SampleMemory(const MemoryLoad& memory) {
  const auto state = state_.Lock();
  state->figures.usedMemory = memory.usedBytes;
  state->figures.memoryLoad = memory.percent;
  state->figures.memoryLevel = static_cast<DWORD>(memory.level);
}

void LoadFigures::UpdateScore() {
  if (const auto state = state_.Lock(); !state->figures.smartMode) {
    state->figures.published = state->figures.Memory();
    return;
  }

  counters_.ScheduleCalc();
  TakeCounterLoads();
  ComputeLoadScore();
}

DWORD LoadFigures::ComputeLoadScore() {
  const bool isWin10 = IsWin10();
  const auto state = state_.Lock();
  LoadSnapshot& figures = state->figures;

  const DWORD raw =
      RawLoadScore({figures.diskBusy, figures.memoryLoad, figures.cpuUsage, figures.networkLoad},
                   {state->weights, {ioMax, memMax, cpuMax, netMax}}, isWin10);
  LoadScore score = state->hold.Apply(state->history.Add(raw, historyLength), Tick::Now());
  score.score = std::min(score.score, kHighestShownScore);
  figures.shown = score;
  figures.published = score;
  return raw;
}

void LoadFigures::OnSetSmartMode(bool on) {
  // Held throughout, so that two hosts' calls cannot leave the counters in the other mode.
  const auto state = state_.Lock();
  counters_.SetEnabled(on);
  TakeCounterLoads();
  state->figures.smartMode = on;
  state->figures.shown = {};
}

void LoadFigures::BeginHold() {
  const auto state = state_.Lock();
  const LoadSnapshot& figures = state->figures;
  state->hold.Begin(figures.smartMode ? std::optional{figures.shown.score} : std::nullopt);
}

void LoadFigures::EndHold() { state_.Lock()->hold.End(Tick::Now()); }

BallFigures LoadFigures::FillBallInfo(const BallRequest& request) {
  const LoadSnapshot load = SnapshotWithScore();
  if (request.promptCounters) counters_.ScheduleCalcForBall();

  const bool showsScore =
      load.smartMode && (!request.comparing || load.shown.score < load.memoryLoad);
  return {.load = load,
          .display = showsScore ? load.shown : load.Memory(),
          .scoreDisplayed = showsScore,
          .diskRates = disk_.Rates()};
}

bool LoadFigures::GetUnknownData(FigureKind kind, DWORD* out) {
  if (!out) return false;

  if (kind == FigureKind::kScore || kind == FigureKind::kAll) {
    const FigureSet figures =
        kind == FigureKind::kScore ? ScoreFigures(SnapshotWithScore()) : MemoryFigures(Snapshot());
    std::memcpy(out, &figures, sizeof figures);
    return true;
  }

  const auto single = std::ranges::find(kSingleFigures, kind, &SingleFigure::kind);
  if (single == std::end(kSingleFigures)) return false;
  *out = MemoryFigures(Snapshot()).*single->figure;
  return true;
}

bool LoadFigures::GetOutData(UsageFigures* out) const {
  if (!out) return false;
  const LoadSnapshot load = Snapshot();
  out->cpuUsage = load.cpuUsage;
  out->diskRate = load.diskRate;
  out->memoryLoad = load.memoryLoad;
  return true;
}

bool LoadFigures::SetWeights(const ResourceShares& weights) {
  // In 64 bits, so that a negative number from the configuration cannot wrap round to 100.
  const auto sum = std::uint64_t{weights.disk} + weights.memory + weights.cpu + weights.network;
  if (sum != 100) return false;
  state_.Lock()->weights = weights;
  return true;
}

void LoadFigures::TakeCounterLoads() {
  const auto state = state_.Lock();
  const CounterLoads loads = counters_.Loads();
  state->figures.diskBusy = loads.diskBusyPercent;
  state->figures.networkLoad = loads.networkLoadPercent;
}

// Between the switch to smart mode and the next tick there is no score yet.
LoadSnapshot LoadFigures::SnapshotWithScore() {
  const auto state = state_.Lock();
  if (state->figures.smartMode && state->figures.shown.score == 0) ComputeLoadScore();
  return state->figures;
}

}  // namespace kelozipto
