// Who is to blame for a minute of the provider's history. Any thread.
#pragma once

#include <windows.h>

#include <optional>

#include "kelozipto/records.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/monitor.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"
#include "suite/net_flux.h"

namespace kelozipto {

// The machine's use of each resource, and the process that uses most of it.
struct MinuteFigures {
  DWORD loadLevel = 0;
  DWORD cpuUsage = 0;  // Per cent.
  std::optional<BusyProcess> topCpu;
  DWORD traffic = 0;  // KiB a second.
  std::optional<ProcessFluxRecord> topTraffic;
  bool highIo = false;
  std::optional<ProcessIoRate> topIo;
};

// Both give a process id. For the load, only the first busy resource is looked at: the CPU, then
// the network, then the disks.
std::optional<DWORD> FindLoadCulprit(const MinuteFigures& figures);
std::optional<DWORD> FindTrafficCulprit(const MinuteFigures& figures);

// Writes the culprit's first service, or else its program, into the minute's record.
void NameCulprit(PerfDataItemRecord& record, const GroupRecord& culprit, const Engine& engine);

}  // namespace kelozipto
