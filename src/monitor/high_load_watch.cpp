#include "monitor/high_load_watch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/system_facts.h"
#include "monitor/process_sampler.h"

namespace kelozipto {
namespace {

constexpr auto kCheckInterval = 60s;
constexpr int kHitsToReport = 5;
constexpr std::size_t kMaxNameLength = 31;  // As in the records that the host is given.
constexpr DWORD kHighMemoryLevel = 2;
constexpr std::uint64_t kDominantMemoryPercent = 50;

std::optional<HeavyProcess> DominantMemoryProcessNow() {
  const auto processes = SystemProcessList::Take();
  if (!processes) return std::nullopt;
  return FindDominantMemoryProcess(*processes, GetTotalPhysMemory());
}

}  // namespace

std::optional<HeavyProcess> FindDominantMemoryProcess(std::span<const SystemProcess> processes,
                                                      std::uint64_t totalMemory) {
  const SystemProcess* top = FindTopMemoryProcess(processes);
  if (!top || totalMemory == 0) return std::nullopt;

  // In full: on a machine of 8 GiB or more, a figure cut to 32 bits could never pass the half.
  const std::uint64_t memory = std::min(top->privateWorkingSet, totalMemory);
  const std::uint64_t percent = memory * 100 / totalMemory;
  if (percent <= kDominantMemoryPercent) return std::nullopt;
  return HeavyProcess{top->pid, std::wstring{top->imageName}, static_cast<DWORD>(percent)};
}

HighLoadWatch::HighLoadWatch(LoadKind kind, Finder findHeaviest, const LoadReporter& reporter,
                             const GameMode& gameMode)
    : kind_(kind),
      findHeaviest_(std::move(findHeaviest)),
      reporter_(reporter),
      gameMode_(gameMode) {}

void HighLoadWatch::Step(bool loadIsHigh) {
  if (!loadIsHigh) watchedPid_.reset();

  if (watchedPid_) {
    Follow();
  } else if (lastCheck_.Elapsed() >= kCheckInterval) {
    lastCheck_ = Tick::Now();
    if (loadIsHigh) Begin();
  }
}

std::optional<HeavyProcess> HighLoadWatch::FindHeaviest() const {
  auto process = findHeaviest_();
  if (process) process->name = process->name.substr(0, kMaxNameLength);
  return process;
}

void HighLoadWatch::Begin() {
  const auto process = FindHeaviest();
  if (!process || reporter_.IsReported(kind_, process->name) || gameMode_.IsOn()) return;
  watchedPid_ = process->pid;
  hits_ = 0;
}

void HighLoadWatch::Follow() {
  const auto process = FindHeaviest();
  const bool isSame = process && process->pid == watchedPid_;
  if (isSame && ++hits_ < kHitsToReport) return;

  watchedPid_.reset();
  if (isSame) reporter_.ReportProcess(kind_, *process);
}

HighLoadWatches::HighLoadWatches(const CDiskIoMonitor& disk, const GameMode& gameMode,
                                 const ICommandLines& commandLines, IEventSink& events,
                                 ReportedNames& names)
    : reporter_(commandLines, events, names),
      io_(
          LoadKind::kIo, [&disk] { return disk.GetTopIoProcessInfo(); }, reporter_, gameMode),
      memory_(LoadKind::kMemory, DominantMemoryProcessNow, reporter_, gameMode) {}

void HighLoadWatches::Step(const LoadSnapshot& load) {
  if (!IsVistaOrLater()) return;
  io_.Step(load.highIoAnswer);
  memory_.Step(load.memoryLevel == kHighMemoryLevel);
}

}  // namespace kelozipto
