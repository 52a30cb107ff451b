// The live figures that scan items collect just before their query.
#include "cloud/scan_item.h"

#include <cstddef>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/system_facts.h"
#include "cloud/cloud.h"
#include "cloud/popup_counts.h"
#include "cloud/scan_sources.h"
#include "cloud/verdict_cache.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/monitor.h"
#include "monitor/process_io_totals.h"
#include "monitor/process_memory.h"
#include "monitor/window_response.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxDescriptionLength = 30;

void SetNumber(ICloudScanItem& item, std::wstring_view key, std::integral auto number) {
  item.SetValue(key, std::to_wstring(number));
}

void CollectTraffic(ICloudScanItem& item) {
  const auto flux = CNetFluxProvider::Instance().GetProcessFluxRecord(item.GetPid());
  if (!flux) return;
  SetNumber(item, L"js.NET", (flux->firstRate + flux->secondRate) / kKiB);
  SetNumber(item, L"js.UP", flux->firstTotal / kMiB);
  SetNumber(item, L"js.DOWN", flux->secondTotal / kMiB);
}

void CollectTimes(ICloudScanItem& item) {
  const UniqueHandle process{OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, item.GetPid())};
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!process || !GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return;
  SetNumber(item, L"js.CRTTM", FileTimeToUnixTime(ToUint64(created)));
  if (ToUint64(exited) != 0) SetNumber(item, L"js.EXTTM", FileTimeToUnixTime(ToUint64(exited)));
  SetNumber(item, L"js.KRNTM", FileTimeToSeconds(ToUint64(kernel)));
  SetNumber(item, L"js.USRTM", FileTimeToSeconds(ToUint64(user)));
}

void CollectTransferTotals(ICloudScanItem& item, ProcessIoTotals& ioTotals) {
  const IoMegabytes totals = ioTotals.GetProcessIoMegabytes(item.GetPid()).value_or(IoMegabytes{});
  item.SetValue(L"js.WRTOTAL", std::to_wstring(totals.written) + L'M');
  item.SetValue(L"js.RDTOTAL", std::to_wstring(totals.read) + L'M');
}

// What processes and services both report.
void CollectCommonFigures(ICloudScanItem& item, const ScanSources& sources) {
  const DWORD pid = item.GetPid();
  if (const auto rate = sources.diskIo.GetProcessIoRate(pid); rate > 0) {
    SetNumber(item, L"js.IO", rate / kKiB);
  }
  SetNumber(item, L"js.MEM", GetPrivateWorkingSet(pid) / kMiB);
  CollectTraffic(item);
  if (const DWORD popups = sources.popupCounts.GetPopupCount(item.GetPePath()); popups > 0) {
    SetNumber(item, L"js.POP", popups);
  }
  if (const auto response = sources.windowResponse.GetLastResponse(pid)) {
    SetNumber(item, L"js.RESP", *response);
  }
  if (IsLowConfigCached()) item.SetValue(L"js.LOW", L"1");
  CollectTimes(item);
  CollectTransferTotals(item, sources.ioTotals);
  item.SetValue(L"js.safever", sources.suiteVersion);
  item.SetValue(L"js.mexe", sources.hostImageName);
}

bool IsNewToTheCloud(const ScanSubject& subject, CCloudVerdictCache& verdicts) {
  if (verdicts.IsKnownKey(subject.imagePath)) return false;
  ServiceRecord service;
  service.name = subject.serviceName;
  service.imagePath = subject.imagePath;
  service.arguments = subject.arguments;
  return !verdicts.LookupServiceVerdict(service).rule;
}

}  // namespace

void CProcessScanItem::Collect(const ScanSources& sources) {
  if (const DWORD parentPid = GetSubject().parentPid; parentPid != 0) {
    SetValue(L"js.pCMD", sources.commandLines.GetProcessCommandLine(parentPid));
  }
  CollectCommonFigures(*this, sources);
  if (const DWORD objects = GetGdiObjectCount(GetPid()); objects > 0) {
    SetNumber(*this, L"js.GDI", objects);
  }
  const WatchSummary watch = sources.watchSummary.GetWatchSummary();
  SetValue(L"js.LPCPU", watch.cpuSummary);
  SetValue(L"js.LPRULE", watch.countSummary);
}

void CServiceScanItem::Collect(const ScanSources& sources) {
  CollectCommonFigures(*this, sources);
  SetValue(L"js.BTSP", L"1");
  const ScanSubject& subject = GetSubject();
  if (!subject.description.empty() && IsNewToTheCloud(subject, sources.verdicts)) {
    SetValue(L"js.sDES", subject.description.substr(0, kMaxDescriptionLength));
  }
}

}  // namespace kelozipto
