#include "monitor/cpu_times.h"

#include <algorithm>

#include "base/process.h"
#include "base/system_processes.h"

namespace kelozipto {
namespace {

// A counter that went backwards has not grown.
constexpr std::uint64_t Growth(std::uint64_t before, std::uint64_t after) {
  return after > before ? after - before : 0;
}

}  // namespace

std::optional<CpuTimes> GetSystemCpuTimes() {
  const auto times = QuerySystemCpuTimes();
  if (!times) return std::nullopt;
  return CpuTimes{.idle = times->idleTime, .total = times->kernelTime + times->userTime};
}

std::optional<std::uint64_t> GetProcessCpuTime(HANDLE process) {
  const auto times = QueryProcessTimes(process);
  if (!times) return std::nullopt;
  return times->kernelTime + times->userTime;
}

std::optional<DWORD> SystemCpuPercent(const CpuTimes& before, const CpuTimes& after) {
  const std::uint64_t total = Growth(before.total, after.total);
  if (total == 0) return std::nullopt;

  // The two sums are not read at one instant, so the idle time can outgrow the total.
  const std::uint64_t busy = total - std::min(total, Growth(before.idle, after.idle));
  return static_cast<DWORD>((busy * 100 + total / 2) / total);
}

DWORD CpuSharePercent(std::uint64_t timeBefore, std::uint64_t timeAfter, std::uint64_t elapsed) {
  if (elapsed == 0) return 0;
  return static_cast<DWORD>(std::min(Growth(timeBefore, timeAfter), elapsed) * 100 / elapsed);
}

void SystemCpuMeter::Add(const CpuTimes& times) {
  if (previous_) percent_ = SystemCpuPercent(*previous_, times).value_or(percent_);
  previous_ = times;
}

void SystemCpuMeter::RefreshSystemCpu() {
  if (const auto times = GetSystemCpuTimes()) Add(*times);
}

}  // namespace kelozipto
