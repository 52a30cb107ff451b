// The system's list of processes and threads at one moment, and its processor times. One call gives
// the figures of every process, also of those that cannot be opened. Any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelozipto {

// Times are in units of 100 ns, sizes in bytes.
struct SystemThread {
  DWORD id = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  DWORD state = 0;
  DWORD waitReason = 0;
};

// The name and the threads belong to the list and go with it.
struct SystemProcess {
  DWORD pid = 0;
  DWORD parentPid = 0;
  DWORD sessionId = 0;
  DWORD handleCount = 0;
  std::wstring_view imageName;  // Empty for the idle process.
  std::uint64_t creationTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  std::uint64_t virtualSize = 0;
  std::uint64_t workingSet = 0;
  std::uint64_t privateWorkingSet = 0;  // From Windows Vista on.
  std::uint64_t privateBytes = 0;
  std::uint64_t readTransferCount = 0;
  std::uint64_t writeTransferCount = 0;
  std::uint64_t otherTransferCount = 0;
  std::span<const SystemThread> threads;
};

class SystemProcessList {
 public:
  static std::optional<SystemProcessList> Take();

  SystemProcessList(SystemProcessList&&) = default;
  SystemProcessList& operator=(SystemProcessList&&) = default;

  auto begin() const { return processes_.begin(); }
  auto end() const { return processes_.end(); }
  std::size_t size() const { return processes_.size(); }

  // Null when the list has no such process.
  const SystemProcess* Find(DWORD pid) const;

 private:
  explicit SystemProcessList(std::span<const std::uint8_t> raw);

  std::vector<wchar_t> names_;
  std::vector<SystemThread> threads_;
  std::vector<SystemProcess> processes_;
};

// Summed over all processors, in units of 100 ns. The kernel time includes the idle time.
struct SystemCpuTimes {
  std::uint64_t idleTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
};

std::optional<SystemCpuTimes> QuerySystemCpuTimes();

}  // namespace kelozipto
