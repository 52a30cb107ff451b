#include "optimise/live_subject.h"

#include "base/system_facts.h"
#include "monitor/audio_probe.h"
#include "monitor/cpu_monitor.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/load_watch.h"
#include "monitor/process_memory.h"
#include "monitor/window_response.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/process_scanner.h"
#include "optimise/startup_items.h"
#include "suite/net_flux.h"

namespace kelozipto {

bool LiveSubject::IsWireless() const { return engine_.processScanner.IsWireless(); }

std::optional<std::uint64_t> LiveSubject::SecondRate() const {
  const auto rates = engine_.traffic.IsDriverRunning() ? Traffic() : std::nullopt;
  if (!rates) return std::nullopt;
  return rates->second;
}

bool LiveSubject::IsPlayingSound() const {
  return GetWindowsVolume().IsProcessPlayingSound(process_.name);
}

bool LiveSubject::IsRecentBundleItem(std::int64_t softId) const {
  return engine_.bundleLog.IsRecentBundle(process_.path, softId);
}

bool LiveSubject::IsStartupItemWhileBooting() const {
  return engine_.startupItems.IsInBootPhase(process_.path);
}

std::optional<DWORD> LiveSubject::SlowResponseTime() const {
  const auto time = engine_.windowResponse.GetSlowResponse(process_.pid);
  return time && *time >= engine_.loadWatch.highSlowTime ? time : std::nullopt;
}

std::optional<DWORD> LiveSubject::CpuPercent() const {
  return engine_.cpuMonitor.GetProcessCpu(process_.pid);
}

std::uint64_t LiveSubject::PhysicalMemory() const { return GetTotalPhysMemory(); }

std::optional<TrafficRates> LiveSubject::Traffic() const {
  const auto record = engine_.traffic.GetProcessFluxRecord(process_.pid);
  if (!record) return std::nullopt;
  return TrafficRates{record->firstRate, record->secondRate};
}

DWORD LiveSubject::DiskIoRate() const {
  return engine_.diskIoMonitor.GetProcessIoRate(process_.pid);
}

DWORD LiveSubject::GdiObjectCount() const { return GetGdiObjectCount(process_.pid); }

DWORD LiveSubject::InstanceCount() const {
  return engine_.groupTable.CountProcessesByPath(process_.path);
}

}  // namespace kelozipto
