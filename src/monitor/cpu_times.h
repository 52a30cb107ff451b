// Processor times, and the percentages that two readings of them make. Times are in units of
// 100 ns, and a percentage is a share of all processors together. Any thread; a meter has no lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace kelozipto {

// Summed over all processors.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;  // Includes the idle time.
};

std::optional<CpuTimes> GetSystemCpuTimes();

// Kernel and user time together.
std::optional<std::uint64_t> GetProcessCpuTime(HANDLE process);

// Rounded to the nearest; nothing when no time has passed.
std::optional<DWORD> SystemCpuPercent(const CpuTimes& before, const CpuTimes& after);

// The share of `elapsed` system time in which a process or thread went from one CPU time to the
// other: rounded down, and at most 100.
DWORD CpuSharePercent(std::uint64_t timeBefore, std::uint64_t timeAfter, std::uint64_t elapsed);

// The system's load between one reading and the next.
class SystemCpuMeter {
 public:
  void Add(const CpuTimes& times);
  void RefreshSystemCpu();

  // 0 until the second reading.
  DWORD Percent() const { return percent_; }

 private:
  std::optional<CpuTimes> previous_;
  DWORD percent_ = 0;
};

}  // namespace kelozipto
