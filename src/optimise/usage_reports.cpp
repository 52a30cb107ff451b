#include "optimise/usage_reports.h"

#include <string_view>
#include <utility>

#include "base/text.h"
#include "cloud/hosted_image.h"
#include "cloud/query_service.h"
#include "cloud/scan_item_factory.h"
#include "optimise/group_table.h"

namespace kelozipto {
namespace {

// After its first report a program is reported again only at round numbers.
constexpr DWORD kRepeatStep = 10;
constexpr DWORD kHighestRepeat = 100;

struct Finding {
  std::wstring_view key;
  std::wstring value;
};

// `serviceName` is empty for a question about the process itself.
void Ask(const Engine& engine, const GroupRecord& record, std::wstring_view imagePath,
         const Finding& finding, std::wstring_view serviceName = {}) {
  auto item = MakeProcessScanItem(record.Identity(), record.parentPid, imagePath,
                                  engine.groupTable.GetProcessCommandLine(record.pid));
  item->SetValue(finding.key, finding.value);
  item->SetValue(L"js.sNAME", serviceName);
  engine.queries.QueueScanItem(std::move(item));
}

std::wstring HostedPathOf(const Engine& engine, const GroupRecord& record) {
  return FindHostedImage(record.pid, record.imagePath, &engine.groupTable, record.commandLine).path;
}

}  // namespace

bool UsageReports::ReportInstances(const GroupRecord& record, const std::wstring& imageKey,
                                   DWORD count) {
  const Finding finding{L"js.MULPROC", std::to_wstring(count)};
  bool asked = false;
  for (const auto& [name, service] : record.services) {
    if (!ClaimInstanceCount(name, count, /*repeats=*/false)) continue;
    if (service.GetRuleRecord().mulproc.notreport) continue;
    Ask(engine_, record, HostedPathOf(engine_, record), finding, name);
    asked = true;
  }

  const COptmProcess* process = GetGroupRecordProcess(record);
  const bool repeats = count % kRepeatStep == 0 && count <= kHighestRepeat;
  if (!process || !ClaimInstanceCount(imageKey, count, repeats)) return asked;
  if (process->GetRuleRecord().mulproc.notreport) return asked;
  Ask(engine_, record, HostedPathOf(engine_, record), finding);
  return true;
}

bool UsageReports::ReportBusy(const GroupRecord& record, DWORD cpuPercent) {
  const Finding finding{L"js.CPU", Format(L"%lu%%", cpuPercent)};
  bool asked = false;
  for (const auto& [name, service] : record.services) {
    if (service.GetRuleRecord().cpu.notreport || !ClaimBusyName(name)) continue;
    Ask(engine_, record, record.imagePath, finding, name);
    asked = true;
  }

  const COptmProcess* process = GetGroupRecordProcess(record);
  if (!process || process->GetRuleRecord().cpu.notreport) return asked;
  const std::wstring path = HostedPathOf(engine_, record);
  if (!ClaimBusyName(path)) return asked;
  Ask(engine_, record, path, finding);
  return true;
}

// True for the first count under a name, and once for each further one that `repeats`.
bool UsageReports::ClaimInstanceCount(const std::wstring& name, DWORD count, bool repeats) {
  const auto reported = reportedInstances_.Lock();
  std::set<DWORD>& counts = reported->TryEmplace(name).first;
  return (counts.empty() || repeats) && counts.insert(count).second;
}

bool UsageReports::ClaimBusyName(const std::wstring& name) {
  return queriedNames_.Lock()->Insert(name);
}

}  // namespace kelozipto
