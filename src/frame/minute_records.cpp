#include "frame/minute_records.h"

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/text.h"
#include "cloud/icon_service.h"
#include "frame/manager.h"
#include "frame/provider.h"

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

MinuteFigures GatherFigures(const Engine& engine, const LoadSnapshot& load) {
  const auto traffic = static_cast<DWORD>(engine.traffic.GetTotalFlowRate2() / kKiB);
  return {.loadLevel = load.Displayed().level,
          .cpuUsage = load.cpuUsage,
          .topCpu = engine.cpuMonitor.GetTopCpuProcess(),
          .traffic = traffic,
          .topTraffic = traffic >= kBusyTrafficKibPerSecond ? engine.traffic.GetTopFluxProcess()
                                                            : std::nullopt,
          .highIo = engine.diskIoMonitor.HighIoFlag(),
          .topIo = engine.diskIoMonitor.GetTopIoProcess()};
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

}  // namespace

std::optional<DWORD> FindLoadCulprit(const MinuteFigures& figures) {
  if (figures.loadLevel == 0) return std::nullopt;
  if (figures.cpuUsage >= kBusyCpuPercent) {
    const auto& top = figures.topCpu;
    if (top && top->cpuPercent > kCulpritCpuPercent) return top->pid;
  } else if (figures.traffic >= kBusyTrafficKibPerSecond) {
    return FindTrafficCulprit(figures);
  } else if (figures.highIo) {
    const auto& top = figures.topIo;
    if (top && top->rate > kCulpritDiskBytesPerSecond) return top->pid;
  }
  return std::nullopt;
}

std::optional<DWORD> FindTrafficCulprit(const MinuteFigures& figures) {
  const auto& top = figures.topTraffic;
  if (figures.traffic < kBusyTrafficKibPerSecond || !top) return std::nullopt;
  return top->secondRate > kCulpritTrafficBytesPerSecond ? std::optional{top->pid} : std::nullopt;
}

void NameCulprit(PerfDataItemRecord& record, const GroupRecord& culprit, const Engine& engine) {
  if (!culprit.services.empty()) {
    const auto& [name, service] = *culprit.services.begin();
    NameItem(record, service, L"service", name, engine);
  } else if (const COptmProcess* program = GetGroupRecordProcess(culprit)) {
    NameItem(record, *program, L"proc", {}, engine);
  }
}

// Once a minute: a record of the load and one of the network traffic.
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
  const MinuteFigures figures = GatherFigures(engine_, load);
  const FILETIME localTime = ToFileTime(LocalFileTime());
  const DWORD tick = Tick::Now().Count();

  append(provider_.resourceRecords,
         {.size = sizeof(PerfDataItemRecord),
          .type = PerfDataType::kResource,
          .resource = {.score = score, .level = level, .localTime = localTime, .tick = tick}},
         FindLoadCulprit(figures));
  append(provider_.networkRecords,
         {.size = sizeof(PerfDataItemRecord),
          .type = PerfDataType::kNetwork,
          .network = {.traffic = figures.traffic, .localTime = localTime, .tick = tick}},
         FindTrafficCulprit(figures));
}

}  // namespace kelozipto
