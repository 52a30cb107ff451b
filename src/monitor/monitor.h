// The monitor layer measures what the machine is doing. This header declares what it needs from
// the layers above it; the frame hands in the implementations. They are called on any thread, and
// never while a monitor's lock is held.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelozipto {

// An event for the suite's channel: names and values, in the order in which they are written.
using SuiteEvent = std::vector<std::pair<std::wstring, std::wstring>>;

class IEventSink {
 public:
  virtual void PublishEvent(SuiteEvent event) = 0;

 protected:
  ~IEventSink() = default;
};

class ICommandLines {
 public:
  // The command line that is on record for the process, else the one read from it, else empty.
  virtual std::wstring GetProcessCommandLine(DWORD pid) const = 0;

 protected:
  ~ICommandLines() = default;
};

// The processes whose rules set a CPU threshold.
struct CpuWatch {
  DWORD minCpu = 0;  // The lowest threshold in per cent; 0 when there is none.
  std::vector<DWORD> pids;
  std::vector<DWORD> lowThresholdPids;  // Those with a threshold below 20 per cent.
};

struct BusyProcess {
  DWORD pid = 0;
  DWORD cpuPercent = 0;
};

// The running processes that the engine knows.
class IProcessTable : public ICommandLines {
 public:
  virtual std::map<DWORD, std::wstring> GetProcessPathMap() const = 0;
  virtual std::optional<std::wstring> GetImagePath(DWORD pid) const = 0;
  virtual CpuWatch GetCpuWatch() const = 0;

  // Forgets a process that has ended.
  virtual void RemoveProcess(DWORD pid) = 0;

  // Asks the cloud about these processes and their services, each name once.
  virtual void AskAboutBusyProcesses(const std::vector<BusyProcess>& processes) = 0;

 protected:
  ~IProcessTable() = default;
};

}  // namespace kelozipto
