// The provider's history: once a minute a record of the load and one of the network traffic, each
// naming the program or service that was to blame, if one stood out.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/text.h"
#include "cloud/icon_service.h"
#include "frame/manager.h"
#include "frame/provider.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMinutesKept = 60;

// From these on the machine counts as busy with a resource...
constexpr DWORD kBusyCpuPercent = 50;
constexpr DWORD kBusyTrafficKibPerSecond = 1024;

// ...and above these one process is to blame for it.
constexpr DWORD kCulpritCpuPercent = 25;
constexpr DWORD kCulpritTrafficBytesPerSecond = 512;
constexpr DWORD kCulpritDiskBytesPerSecond = 512'000;

std::optional<DWORD> FindTrafficCulprit(const Engine& engine) {
  const auto top = engine.traffic.GetTopFluxProcess();
  if (!top || top->secondRate <= kCulpritTrafficBytesPerSecond) return std::nullopt;
  return top->pid;
}

// Only the first busy resource is looked at.
std::optional<DWORD> FindLoadCulprit(const Engine& engine, DWORD cpuUsage, bool trafficBusy) {
  if (cpuUsage >= kBusyCpuPercent) {
    const auto top = engine.cpuMonitor.GetTopCpuProcess();
    if (top && top->cpuPercent > kCulpritCpuPercent) return top->pid;
  } else if (trafficBusy) {
    return FindTrafficCulprit(engine);
  } else if (engine.diskIoMonitor.HighIoFlag()) {
    const auto top = engine.diskIoMonitor.GetTopIoProcess();
    if (top && top->rate > kCulpritDiskBytesPerSecond) return top->pid;
  }
  return std::nullopt;
}

// A program or service is named only when its rule speaks against it.
template <class Item>
void NameItem(PerfDataItemRecord& record, const Item& item, const wchar_t* keyPrefix,
              const std::wstring& serviceName, const Engine& engine) {
  if (!item.EvaluateRules(engine)) return;
  const RuleRecord& rule = item.GetRuleRecord();
  const bool namedByRule = !rule.name.empty() && rule.groupselfshow == 0;
  CopyToField(record.type == PerfDataType::kResource ? record.resource.key : record.network.key,
              Format(L"%s_%d_%s", keyPrefix, item.pid, serviceName.c_str()));
  CopyToField(record.displayName, namedByRule ? rule.name : item.description);
  CopyToField(record.path, item.path);
  CopyToField(record.serviceName, serviceName);
  CopyToField(record.iconPath, engine.icons.GetIconPath(rule.softid));
}

void NameCulprit(PerfDataItemRecord& record, const GroupRecord& culprit, const Engine& engine) {
  if (culprit.services.empty()) {
    NameItem(record, culprit.process, L"proc", {}, engine);
  } else {
    const auto& [name, service] = *culprit.services.begin();
    NameItem(record, service, L"service", name, engine);
  }
}

}  // namespace

void CZiptoManager::AppendMinuteRecords() {
  const auto append = [this](MinuteRecords& records, PerfDataItemRecord record,
                             std::optional<DWORD> culpritPid) {
    if (const auto culprit = culpritPid ? FindLiveRecord(*culpritPid) : std::nullopt) {
      NameCulprit(record, *culprit, engine_);
    }
    records.push_back(record);
    if (records.size() > kMinutesKept) records.pop_front();
  };

  const LoadSnapshot load = load_.Snapshot();
  const auto [score, level] = load.Displayed();
  const auto traffic = static_cast<DWORD>(engine_.traffic.GetTotalFlowRate2() / kKiB);
  const bool trafficBusy = traffic >= kBusyTrafficKibPerSecond;
  const FILETIME localTime = ToFileTime(LocalFileTime());
  const DWORD tick = Tick::Now().Count();

  append(provider_.resourceRecords,
         {.size = sizeof(PerfDataItemRecord),
          .type = PerfDataType::kResource,
          .resource = {.score = score, .level = level, .localTime = localTime, .tick = tick}},
         level > 0 ? FindLoadCulprit(engine_, load.cpuUsage, trafficBusy) : std::nullopt);
  append(provider_.networkRecords,
         {.size = sizeof(PerfDataItemRecord),
          .type = PerfDataType::kNetwork,
          .network = {.traffic = traffic, .localTime = localTime, .tick = tick}},
         trafficBusy ? FindTrafficCulprit(engine_) : std::nullopt);
}

}  // namespace kelozipto
