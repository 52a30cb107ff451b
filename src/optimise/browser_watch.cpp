#include "optimise/browser_watch.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <utility>

#include "base/file_version.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/cpu_times.h"
#include "monitor/monitor.h"
#include "monitor/process_sampler.h"

namespace kelozipto {
namespace {

constexpr auto kSampleInterval = 30'000ms;
constexpr DWORD kWatchAccess = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

std::uint64_t SystemTimeNow() { return GetSystemCpuTimes().value_or(CpuTimes{}).total; }

std::uint64_t WorkingSetOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

std::uint64_t PercentOfMemory(DWORD bytes) {
  const std::uint64_t total = GetTotalPhysMemory();
  return total != 0 ? std::uint64_t{bytes} * 100 / total : 0;
}

}  // namespace

BrowserWatches::BrowserWatches(ProcessCounter countProcesses)
    : countProcesses_(std::move(countProcesses)) {}

void BrowserWatches::Watch(const ProcessIdentity& process, const std::wstring& imagePath) {
  const std::wstring name = ToLower(FileNameOf(imagePath));
  if (IsWatched(name, process)) return;
  UniqueHandle handle = OpenSameProcess(process, kWatchAccess);
  if (!handle) return;
  const std::uint64_t processTime = GetProcessCpuTime(handle.Get()).value_or(0);
  BrowserProcess watched{std::move(handle), SystemTimeNow(), processTime};

  const auto browsers = browsers_.Lock();
  BrowserWatch& browser = (*browsers)[name];
  if (browser.imagePath.empty()) browser.imagePath = imagePath;
  browser.processes.try_emplace(process, std::move(watched));
}

void BrowserWatches::ReportBrowserExit(bool force, IEventSink& events) {
  if (!IsSampleDue(force)) return;
  SampleAndTakeEnded();
  if (ended_.empty()) return;
  const auto running = countProcesses_();
  if (!running) return;

  const Browsers ended = std::exchange(ended_, {});
  for (const auto& [name, browser] : ended) {
    if (running->contains(name)) continue;
    events.PublishEvent({{L"type", L"BrowserExit"},
                         {L"name", name},
                         {L"version", FormatFileVersion(browser.imagePath).value_or(L"0.0.0.0")},
                         {L"cpu", std::to_wstring(browser.maxCpu)},
                         {L"memory", std::to_wstring(browser.maxMemory)},
                         {L"mempercent", std::to_wstring(PercentOfMemory(browser.maxMemory))}});
  }
}

bool BrowserWatches::IsWatched(const std::wstring& name, const ProcessIdentity& process) const {
  const auto browsers = browsers_.Lock();
  const auto found = browsers->find(name);
  return found != browsers->end() && found->second.processes.contains(process);
}

bool BrowserWatches::IsSampleDue(bool force) {
  if (!lastBrowserTick_) lastBrowserTick_ = Tick::Now();
  if (!force && lastBrowserTick_->Elapsed() < kSampleInterval) return false;
  lastBrowserTick_ = Tick::Now();
  return true;
}

void BrowserWatches::SampleAndTakeEnded() {
  const std::uint64_t systemTime = SystemTimeNow();
  const auto browsers = browsers_.Lock();
  for (auto next = browsers->begin(); next != browsers->end();) {
    const auto browser = next++;
    browser->second.Sample(systemTime);
    if (!browser->second.processes.empty()) continue;
    ended_[browser->first].TakePeaks(browser->second);
    browsers->erase(browser);
  }
}

void BrowserWatches::BrowserProcess::SampleCpu(std::uint64_t systemTimeNow) {
  const auto processTimeNow = GetProcessCpuTime(handle.Get());
  if (!processTimeNow || systemTimeNow <= systemTime) return;
  cpu = CpuSharePercent(processTime, *processTimeNow, systemTimeNow - systemTime);
  systemTime = systemTimeNow;
  processTime = *processTimeNow;
}

// A process that has ended counts one last time, and is then let go.
void BrowserWatches::BrowserWatch::Sample(std::uint64_t systemTime) {
  DWORD cpu = 0;
  std::uint64_t memory = 0;
  for (auto& [identity, process] : processes) {
    process.SampleCpu(systemTime);
    cpu += process.cpu;
    memory += WorkingSetOf(process.handle.Get());
  }
  maxCpu = std::max(maxCpu, std::min<DWORD>(cpu, 100));
  maxMemory = std::max(maxMemory, SaturateToDword(memory));
  std::erase_if(processes,
                [](const auto& watched) { return WaitFor(watched.second.handle.Get(), 0ms); });
}

// A browser that ran again before its last end could be reported is reported once, for both runs.
void BrowserWatches::BrowserWatch::TakePeaks(const BrowserWatch& other) {
  if (imagePath.empty()) imagePath = other.imagePath;
  maxCpu = std::max(maxCpu, other.maxCpu);
  maxMemory = std::max(maxMemory, other.maxMemory);
}

}  // namespace kelozipto
