#include "monitor/cpu_monitor.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "monitor/process_sampler.h"

namespace kelozipto {
namespace {

constexpr Milliseconds kBootPhase = 10min;
constexpr int kPassesInBusyPeriod = 3;
constexpr auto kBusyTimeToReport = 6000ms;
// Below this system load only the rules with a still lower threshold can be met.
constexpr DWORD kLowThresholdPercent = 20;
constexpr std::size_t kMaxKeptHandles = 300;
constexpr wchar_t kServiceHostName[] = L"svchost.exe";

bool HasEnded(const UniqueHandle& process) {
  return WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT;
}

}  // namespace

CProcCpuMonitor::CProcCpuMonitor(CLoadWatch& loadWatch, IProcessTable& table, IEventSink& events,
                                 ReportedNames& names)
    : loadWatch_(loadWatch),
      table_(table),
      reporter_(table, events, names),
      reportThread_(reporter_) {}

void CProcCpuMonitor::Tick() {
  if (const auto now = GetSystemCpuTimes()) Tick(*now);
}

void CProcCpuMonitor::Tick(const CpuTimes& now) {
  system_.Add(now);
  lastAnswer_ = loadWatch_.AddCpuSampleAndTest(SystemCpu(), lastAnswer_, /*addSample=*/true);

  if (const auto pass = PlanPass()) {
    SampleProcesses(now.total, *pass);
  } else {
    // Rules close programs on these figures, so old ones must not linger.
    busySince_.clear();
    percents_.Lock()->clear();
  }
  if (forceFlag.exchange(false) || handles_.size() > kMaxKeptHandles) Prune(now.total);
}

bool CProcCpuMonitor::RetestLoad(bool previousAnswer) {
  lastAnswer_ = loadWatch_.AddCpuSampleAndTest(SystemCpu(), previousAnswer, /*addSample=*/false);
  return lastAnswer_;
}

std::optional<DWORD> CProcCpuMonitor::GetProcessCpu(DWORD pid) const {
  const auto percents = percents_.Lock();
  const auto found = percents->find(pid);
  if (found == percents->end()) return std::nullopt;
  return found->second;
}

std::optional<BusyProcess> CProcCpuMonitor::GetTopCpuProcess() const {
  const auto percents = percents_.Lock();
  const auto top =
      std::ranges::max_element(*percents, {}, [](const auto& entry) { return entry.second; });
  if (top == percents->end() || top->second == 0) return std::nullopt;
  return BusyProcess{top->first, top->second};
}

void CProcCpuMonitor::CloseProcessHandles() {
  handles_.clear();
  samples_.clear();
}

void CProcCpuMonitor::Stop() {
  reportThread_.Stop();
  CloseProcessHandles();
}

// True for the first few ticks of a busy period: opening every process is too dear to go on with.
bool CProcCpuMonitor::CountBusyTick() {
  const bool booting = Uptime() < kBootPhase;
  if (booting || SystemCpu() < cpuThreshold) {
    highCount_ = 0;
    return false;
  }
  if (highCount_ == kPassesInBusyPeriod) return false;
  ++highCount_;
  return true;
}

std::optional<CProcCpuMonitor::Pass> CProcCpuMonitor::PlanPass() {
  const bool findsBusy = CountBusyTick();
  if (!samplingEnabled) return std::nullopt;

  if (findsBusy) {
    Pass pass{.pids = {}, .findsBusy = true};
    for (const auto& [pid, path] : table_.GetProcessPathMap()) pass.pids.push_back(pid);
    return pass;
  }

  CpuWatch watch = table_.GetCpuWatch();
  if (watch.minCpu == 0 || SystemCpu() < watch.minCpu) return std::nullopt;
  return Pass{std::move(SystemCpu() >= kLowThresholdPercent ? watch.pids : watch.lowThresholdPids)};
}

void CProcCpuMonitor::SampleProcesses(std::uint64_t systemTotal, const Pass& pass) {
  std::map<DWORD, DWORD> percents;
  std::vector<BusyProcess> candidates;
  for (const DWORD pid : pass.pids) {
    const auto percent = SampleProcess(pid, systemTotal);
    if (percent) percents[pid] = *percent;
    if (pass.findsBusy && HasStayedBusy(pid, percent)) candidates.push_back({pid, *percent});
  }
  *percents_.Lock() = std::move(percents);

  if (candidates.empty()) return;
  const BusyProcess busiest = std::ranges::max(candidates, {}, &BusyProcess::cpuPercent);
  if (busiest.cpuPercent > 0) Report(busiest);
  table_.AskAboutBusyProcesses(candidates);
}

// Null when the process cannot be opened.
HANDLE CProcCpuMonitor::KeptHandle(DWORD pid) {
  if (const auto kept = handles_.find(pid); kept != handles_.end()) {
    if (!HasEnded(kept->second)) return kept->second.Get();
    handles_.erase(kept);
    samples_.erase(pid);
  }

  UniqueHandle process{OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)};
  if (process) return handles_.emplace(pid, std::move(process)).first->second.Get();
  if (!ProcessExists(pid)) table_.RemoveProcess(pid);
  return nullptr;
}

// The share since the process's sample before, however long ago that was.
std::optional<DWORD> CProcCpuMonitor::SampleProcess(DWORD pid, std::uint64_t systemTotal) {
  const HANDLE process = KeptHandle(pid);
  const auto times = process ? QueryProcessTimes(process) : std::nullopt;
  if (!times) return std::nullopt;

  const Sample now{times->creationTime, times->kernelTime + times->userTime, systemTotal};
  const auto [stored, isFirst] = samples_.try_emplace(pid, now);
  const Sample before = std::exchange(stored->second, now);
  if (isFirst || before.creationTime != now.creationTime || systemTotal <= before.systemTotal) {
    return std::nullopt;
  }
  return CpuSharePercent(before.processTime, now.processTime, systemTotal - before.systemTotal);
}

bool CProcCpuMonitor::HasStayedBusy(DWORD pid, std::optional<DWORD> percent) {
  if (!percent || *percent < cpuThreshold) {
    busySince_.erase(pid);
    return false;
  }
  const auto since = busySince_.try_emplace(pid, kelozipto::Tick::Now()).first->second;
  return since.Elapsed() >= kBusyTimeToReport;
}

void CProcCpuMonitor::Prune(std::uint64_t systemTotal) {
  std::erase_if(handles_, [](const auto& kept) { return HasEnded(kept.second); });
  while (handles_.size() > kMaxKeptHandles) handles_.erase(handles_.begin());

  // A process that lost its handle only for want of room is opened again by the next pass.
  std::erase_if(samples_, [&](const auto& sample) {
    return !handles_.contains(sample.first) && sample.second.systemTotal != systemTotal;
  });
  std::erase_if(busySince_, [&](const auto& busy) { return !samples_.contains(busy.first); });
}

void CProcCpuMonitor::Report(const BusyProcess& process) {
  if (!reportedPids_.Insert(process.pid)) return;
  const auto path = table_.GetImagePath(process.pid);
  if (!path) return;

  HeavyProcess heavy{process.pid, FileNameOf(*path), process.cpuPercent};
  if (EqualsNoCase(heavy.name, kServiceHostName)) {
    reportThread_.Report(std::move(heavy));
  } else {
    reporter_.ReportProcess(LoadKind::kCpu, heavy);
  }
}

}  // namespace kelozipto
