#include "monitor/high_cpu_report_thread.h"

#include <cstdint>
#include <map>
#include <utility>

#include "base/clock.h"
#include "base/system_processes.h"

namespace kelozipto {
namespace {

constexpr auto kSampleInterval = 2000ms;
constexpr auto kIdleLimit = 10s;
constexpr auto kStopWait = 2s;

using ThreadTimes = std::map<DWORD, std::uint64_t>;

std::optional<ThreadTimes> SampleProcessThreads(DWORD pid) {
  const auto list = SystemProcessList::Take();
  const SystemProcess* process = list ? list->Find(pid) : nullptr;
  if (!process) return std::nullopt;

  ThreadTimes times;
  for (const SystemThread& thread : process->threads) {
    times[thread.id] = thread.kernelTime + thread.userTime;
  }
  return times;
}

// All of a new thread's time is growth.
std::optional<DWORD> ThreadThatGrewMost(const ThreadTimes& before, const ThreadTimes& after) {
  std::optional<DWORD> busiest;
  std::uint64_t mostGrowth = 0;
  for (const auto& [id, time] : after) {
    const auto earlier = before.find(id);
    const bool isNew = earlier == before.end() || earlier->second > time;
    const std::uint64_t growth = isNew ? time : time - earlier->second;
    if (growth > mostGrowth) {
      mostGrowth = growth;
      busiest = id;
    }
  }
  return busiest;
}

}  // namespace

HighCpuReportThread::HighCpuReportThread(const LoadReporter& reporter, ServiceLookup findService)
    : reporter_(reporter),
      findService_(std::move(findService)),
      worker_(kIdleLimit, [this] { Drain(); }) {}

void HighCpuReportThread::Report(HeavyProcess host) {
  waiting_.Lock()->push_back(std::move(host));
  worker_.Wake();
}

void HighCpuReportThread::Stop() { worker_.Stop(kStopWait); }

void HighCpuReportThread::Drain() {
  while (const auto host = TakeNext()) {
    const auto threadId = FindBusiestThread(host->pid);
    if (!threadId) continue;

    if (const auto service = findService_(host->pid, *threadId)) {
      reporter_.ReportHighCpuService(*host, *service);
    } else {
      reporter_.ReportProcess(LoadKind::kCpu, *host);
    }
  }
}

std::optional<HeavyProcess> HighCpuReportThread::TakeNext() {
  if (worker_.StopEvent().IsSet()) return std::nullopt;

  const auto waiting = waiting_.Lock();
  if (waiting->empty()) return std::nullopt;
  HeavyProcess host = std::move(waiting->front());
  waiting->pop_front();
  return host;
}

std::optional<DWORD> HighCpuReportThread::FindBusiestThread(DWORD pid) const {
  const auto before = SampleProcessThreads(pid);
  if (!before || worker_.StopEvent().Wait(kSampleInterval)) return std::nullopt;
  const auto after = SampleProcessThreads(pid);
  return after ? ThreadThatGrewMost(*before, *after) : std::nullopt;
}

}  // namespace kelozipto
