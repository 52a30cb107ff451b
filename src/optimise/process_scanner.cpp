#include "optimise/process_scanner.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ranges>
#include <utility>

#include "base/clock.h"
#include "base/system_facts.h"
#include "base/window.h"
#include "cloud/query_service.h"
#include "cloud/unknown_items.h"
#include "cloud/verdict_cache.h"
#include "model/suite_windows.h"
#include "monitor/process_memory.h"
#include "monitor/wireless.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/item_rating.h"
#include "optimise/process_protection.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

constexpr auto kNetmonStateWait = 200ms;

constexpr QueryOrigin kScanOrigin{L"getprocess_new", L"getprocess_new2",
                                  CloudRequestInfo::Kind::kAlways};
constexpr QueryOrigin kGroupScanOrigin{L"getprocessgroup2", L"getprocessgroup1"};

enum class NewRecords { kEvaluate, kLeaveOutOfTable };

// The group table's record of this very process, or else a new one.
GroupRecord RecordOf(const Engine& engine, const ProcessInfo& process, NewRecords newRecords) {
  if (auto known = engine.groupTable.GetGroupRecord(process.Identity())) return *std::move(known);

  GroupRecord record{.pid = process.pid,
                     .creationTime = process.creationTime,
                     .imagePath = process.path,
                     .parentPid = process.parentPid};
  if (process.path.empty()) engine.unknownItems.QueueUnknownProcess(process);
  if (newRecords == NewRecords::kEvaluate) engine.groupTable.EvaluateProcess(record);
  return record;
}

// Services are the enumerator's business, and the system's own processes nobody's. A service's
// verdict can go by its image alone, and would then rate a vital host as a program.
bool TakesPart(const ProcessInfo& process, DWORD servicesExePid) {
  const bool hostsServices =
      (servicesExePid != 0 && process.parentPid == servicesExePid) || IsVitalHost(process.path);
  return process.pid > kHighestSystemPid && !hostsServices && !process.path.empty();
}

// Calls `visit(process, record, takesPart)` for each process of the list.
template <class Processes, class Visitor>
void ForEachProcess(const Engine& engine, const Processes& processes, NewRecords newRecords,
                    Visitor visit) {
  if (engine.groupTable.ServicesExePid() == 0) {
    for (const ProcessInfo& process : processes) engine.groupTable.FindServicesExePid(process);
  }
  const DWORD servicesExePid = engine.groupTable.ServicesExePid();
  for (const ProcessInfo& process : processes) {
    GroupRecord record = RecordOf(engine, process, newRecords);
    visit(process, record, TakesPart(process, servicesExePid));
  }
}

COptmProcess MakeItem(const ProcessInfo& process, RulePtr rule) {
  COptmProcess item;
  item.pid = process.pid;
  item.creationTime = process.creationTime;
  item.parentPid = process.parentPid;
  item.name = process.name;
  item.path = process.path;
  item.SetRuleRecord(std::move(rule));
  return item;
}

RulePtr FindRule(const Engine& engine, const ScanPlan& plan, const ProcessInfo& process,
                 const GroupRecord& record) {
  const COptmProcess* held = GetGroupRecordProcess(record);
  const auto ask = [&](CloudRequestInfo request) {
    SetOnceParam(request);
    const std::int64_t softId = held && !plan.groupName ? held->GetRuleRecord().softid : 0;
    if (softId > 0 && engine.bundleLog.HasBundle(softId)) {
      SetCloudRequestParam(request, L"js.BIND", L"1");
    }
    engine.workQueue.QueueProcessCloudQuery(process, request);
  };
  return FindRuleOrAsk(
      engine, held, plan.origin, [&] { return engine.verdicts.LookupProcessVerdict(process); },
      ask);
}

std::optional<COptmProcess> ScanProcess(const Engine& engine, const ScanPlan& plan,
                                        const ProcessInfo& process, const GroupRecord& record) {
  const RulePtr rule = FindRule(engine, plan, process, record);
  if (!rule || !plan.Takes(*rule)) return std::nullopt;

  COptmProcess item = MakeItem(process, rule);
  if (!RateItem(engine, plan, {process, record, kOwnRule, EvaluateProcessRules}, item)) {
    return std::nullopt;
  }
  item.flags = kItemScanned | (rule->noncheck ? kItemNonCheck : 0);
  item.checked = item.level >= kLevelPreselected && !rule->noncheck;
  return item;
}

template <class Processes>
std::vector<COptmProcess> Scan(const Engine& engine, const ScanPlan& plan,
                               const Processes& processes) {
  engine.traffic.IsDriverRunning(/*force=*/true);
  std::optional<CProcessMemoryInfo> sizes;
  if (!IsVistaOrLater()) sizes.emplace();

  std::vector<COptmProcess> items;
  ForEachProcess(engine, processes, NewRecords::kEvaluate,
                 [&](const ProcessInfo& process, GroupRecord& record, bool takesPart) {
                   auto item =
                       takesPart ? ScanProcess(engine, plan, process, record) : std::nullopt;
                   if (!item) return;
                   if (sizes) item->secondMemory = sizes->GetProcessMemory(process.pid);
                   record.process = *item;
                   engine.groupTable.EvaluateProcess(record);
                   items.push_back(*std::move(item));
                 });
  engine.queries.Wake();
  return items;
}

void AskAboutHost(const Engine& engine, const ProcessInfo& process, CloudRequestInfo request,
                  const wchar_t* origin, const Verdict& verdict) {
  SetVerdictParams(request, origin, verdict);
  engine.workQueue.QueueProcessCloudQuery(process, request);
}

}  // namespace

CProcessScanner::CProcessScanner(const Engine& engine, CProcessSampler::ListSource takeList)
    : engine_(engine), sampler_(std::move(takeList)) {}

void CProcessScanner::RefreshSystemState() {
  const HWND companion = FindWindowW(kNetmonCompanionWindowClass, nullptr);
  netmonState_ = SendWithTimeout(companion, kNetmonStateMessage, kNetmonStateQuery, 0, SMTO_BLOCK,
                                 kNetmonStateWait)
                     .value_or(0);
  wireless_ = IsWirelessConnected();
}

std::vector<COptmProcess> CProcessScanner::ScanProcesses(const ScanOptions& options) {
  RefreshSystemState();
  auto items = Scan(engine_, {options, kScanOrigin}, sampler_.BuildProcessList());
  const DWORD COptmProcess::*size =
      IsVistaOrLater() ? &COptmProcess::memory : &COptmProcess::secondMemory;
  std::ranges::stable_sort(items, std::greater{}, size);
  return items;
}

std::vector<COptmProcess> CProcessScanner::ScanGroupProcesses(const std::wstring& groupName,
                                                              CGroupInfoMap* groups) {
  RefreshSystemState();
  const auto pooled = sampler_.BuildProcessListPooled();
  const auto unwrap = [](const Pooled<ProcessInfo>& record) -> ProcessInfo& { return *record; };
  return Scan(engine_, ScanPlan::ForGroup(groupName, groups, kGroupScanOrigin),
              pooled | std::views::transform(unwrap));
}

void CProcessScanner::ScanHostProcesses(GroupRecords& records, const CloudRequestInfo& request) {
  const auto visit = [&](const ProcessInfo& process, GroupRecord& record, bool takesPart) {
    if (takesPart) {
      const Verdict verdict = engine_.verdicts.LookupProcessVerdict(process);
      if (verdict.needsRefresh) AskAboutHost(engine_, process, request, L"gethostproc", verdict);
      record.process = MakeItem(process, verdict.rule);
    }
    records.insert_or_assign(process.pid, std::move(record));
  };
  ForEachProcess(engine_, sampler_.BuildProcessList(), NewRecords::kLeaveOutOfTable, visit);
}

void CProcessScanner::ScanUninstallHostProcesses(GroupRecords& records,
                                                 const CloudRequestInfo& request) {
  const auto visit = [&](const ProcessInfo& process, GroupRecord& record, bool takesPart) {
    if (takesPart) {
      const Verdict verdict = engine_.verdicts.LookupProcessVerdict(process);
      AskAboutHost(engine_, process, request, L"getuninstallhostproc", verdict);
      record.process = MakeItem(process, verdict.rule);
      engine_.groupTable.EvaluateProcess(record);
    }
    records.insert_or_assign(process.pid, std::move(record));
  };
  ForEachProcess(engine_, sampler_.BuildProcessList(), NewRecords::kEvaluate, visit);
}

}  // namespace kelozipto
