#include "optimise/group_table.h"

#include <functional>
#include <utility>

#include "base/paths.h"
#include "base/registry.h"
#include "base/text.h"
#include "cloud/hosted_image.h"
#include "cloud/netmon_notifier.h"
#include "cloud/query_service.h"
#include "cloud/scan_item_factory.h"
#include "cloud/verdict_cache.h"
#include "monitor/process_command_line.h"
#include "monitor/process_sampler.h"
#include "optimise/browser_names.h"
#include "optimise/process_scanner.h"
#include "optimise/rule_checks.h"
#include "optimise/rule_evaluation.h"
#include "optimise/service_enumerator.h"

namespace kelozipto {
namespace {

constexpr wchar_t kProtectionKey[] = L"SOFTWARE\\ZodaZuvo\\wardex";
constexpr auto kScanIntervalWithoutNotices = 1min;

// Whether the protection module reports the starts and exits of programs.
bool AreProgramsMonitored() {
  const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kProtectionKey);
  return key.ReadDword(L"AppMonAccess").value_or(1) == 1;
}

bool IsServicesExe(const std::wstring& path) {
  constexpr wchar_t kName[] = L"\\services.exe";
  return EndsWithNoCase(path, kName) &&
         (EqualsNoCase(path, SystemFolder() + kName) ||
          EqualsNoCase(path, JoinPath(WindowsFolder(), L"sysnative") + kName));
}

}  // namespace

CGroupTable::CGroupTable(const Engine& engine)
    : engine_(engine),
      store_([this](const std::wstring& imagePath) {
        if (IsBrowser(imagePath)) browserExited_ = true;
      }),
      browsers_(CountProcessesByName) {}

void CGroupTable::Start() {
  if (!AreProgramsMonitored()) scanIntervalMs_ = kScanIntervalWithoutNotices;
  pendingWork_.TakePrompt();
  Scan();
  for (const auto& [pid, path] : GetProcessPathMap()) {
    if (IsServicesExe(path)) servicesExePid_ = pid;
  }
}

void CGroupTable::Scan() {
  if (lastScanTick_ && lastScanTick_->Elapsed() < scanIntervalMs_) return;
  lastScanTick_ = Tick::Now();

  // Listed first: a process that another thread adds from here on may be too new for the scan.
  std::vector<ProcessIdentity> known;
  store_.ForEach([&](const GroupRecord& record) { known.push_back(record.Identity()); });

  GroupRecords running;
  const CloudRequestInfo request;
  engine_.processScanner.ScanHostProcesses(running, request);
  engine_.serviceEnumerator.UpdateHostServices(running, request);

  for (const ProcessIdentity& process : known) {
    const auto found = running.find(process.pid);
    if (found == running.end() || found->second.Identity() != process) store_.Remove(process);
  }
  for (auto& [pid, record] : running) EvaluateProcess(record);
}

void CGroupTable::FlushPendingWork() {
  const auto prompt = pendingWork_.TakePrompt();
  if (prompt && prompt->pid != 0) engine_.notifier.Send(*prompt);

  bool asked = false;
  for (const DWORD pid : pendingWork_.TakeSettledServiceHosts())
    asked |= LookUpStartedServices(pid);
  if (asked) engine_.queries.Wake();
}

void CGroupTable::RunAnomalyChecks() { anomalyWatch_.RunPass(); }

void CGroupTable::ReportBrowserExit(bool force) {
  browsers_.ReportBrowserExit(force, engine_.events);
}

void CGroupTable::CloseHandles() { browsers_.CloseHandles(); }

bool CGroupTable::TakePendingWorkFlag() { return pendingWork_.TakeFlag(); }

bool CGroupTable::TakeBrowserExitFlag() { return browserExited_.exchange(false); }

bool CGroupTable::EvaluateProcess(GroupRecord& record) {
  if (IsOutdated(record)) return false;

  const std::wstring imageKey = ImageKeyOf(record);
  const RuleCheckResult checks = RunRuleChecks(record);
  store_.Store(record, imageKey, checks);
  ReportInstances(record, imageKey);
  if (IsBrowser(record.imagePath)) browsers_.Watch(record.Identity(), record.imagePath);

  // Each may leave a prompt, so all three run.
  Rules deciding = EvaluatePopRule(engine_, record);
  deciding.merge(EvaluateBindRule(engine_, record));
  deciding.merge(EvaluateExecRule(engine_, record));
  if (deciding.empty()) return false;
  OptimizeGroupRecordNow(engine_, record, deciding);
  return true;
}

void CGroupTable::RemoveProcess(DWORD pid) {
  if (const auto stored = store_.Read(pid, &GroupRecord::Identity)) store_.Remove(*stored);
}

std::optional<GroupRecord> CGroupTable::GetGroupRecord(DWORD pid) const {
  return store_.Read(pid, std::identity{});
}

std::optional<GroupRecord> CGroupTable::GetGroupRecord(const ProcessIdentity& process) const {
  auto record = GetGroupRecord(process.pid);
  if (record && record->Identity() != process) record.reset();
  return record;
}

std::optional<COptmProcess> CGroupTable::GetProcessItem(const ProcessIdentity& process) const {
  auto record = GetGroupRecord(process);
  if (!record || !GetGroupRecordProcess(*record)) return std::nullopt;
  return std::move(record->process);
}

std::vector<GroupRecord> CGroupTable::ListGroupRecords() const {
  std::vector<GroupRecord> records;
  store_.ForEach([&](const GroupRecord& record) { records.push_back(record); });
  return records;
}

DWORD CGroupTable::CountProcessesByPath(const std::wstring& path) const {
  // A program that has just ended keeps its record for a while, but is no instance.
  return store_.CountLiveInstances(ToLower(path));
}

DWORD CGroupTable::ServicesExePid() const { return servicesExePid_; }

void CGroupTable::FindServicesExePid(const ProcessInfo& candidate) {
  if (servicesExePid_ == 0 && IsServicesExe(candidate.path)) servicesExePid_ = candidate.pid;
}

void CGroupTable::StampDelayServicePid(DWORD pid) { pendingWork_.StampServiceHost(pid); }

void CGroupTable::StorePendingPrompt(const PromptRecord& prompt) {
  pendingWork_.StorePrompt(prompt);
}

void CGroupTable::SetMulprocLimit(DWORD instances) { mulprocLimit_ = instances; }

std::wstring CGroupTable::GetProcessCommandLine(DWORD pid) const {
  auto recorded = store_.Read(pid, [](const GroupRecord& record) {
    return std::pair{record.Identity(), record.commandLine};
  });
  if (recorded && !recorded->second.empty()) {
    // The record still serves for a process that has ended, but not for its successor.
    const ProcessIdentity current = IdentifyProcess(pid);
    if (current.creationTime == 0 || current == recorded->first) return std::move(recorded->second);
  }
  return ReadProcessCommandLine(pid);
}

std::map<DWORD, std::wstring> CGroupTable::GetProcessPathMap() const {
  std::map<DWORD, std::wstring> paths;
  store_.ForEach([&](const GroupRecord& record) { paths.emplace(record.pid, record.imagePath); });
  return paths;
}

std::optional<std::wstring> CGroupTable::GetImagePath(DWORD pid) const {
  return store_.Read(pid, &GroupRecord::imagePath);
}

CpuWatch CGroupTable::GetCpuWatch() const { return store_.GetCpuWatch(); }

void CGroupTable::AskAboutBusyProcesses(const std::vector<BusyProcess>& processes) {
  bool asked = false;
  for (const auto& [pid, cpuPercent] : processes) {
    if (const auto record = GetGroupRecord(IdentifyProcess(pid))) {
      asked |= usageReports_.ReportBusy(*record, cpuPercent);
    }
  }
  if (asked) engine_.queries.Wake();
}

WatchSummary CGroupTable::GetWatchSummary() const { return store_.GetWatchSummary(); }

// Creation times cannot tell which of two processes is the later: the clock may have been set back.
bool CGroupTable::IsOutdated(const GroupRecord& record) const {
  const auto stored = store_.Read(record.pid, &GroupRecord::Identity);
  return stored && *stored != record.Identity() && IsSameProcess(*stored);
}

std::wstring CGroupTable::ImageKeyOf(const GroupRecord& record) const {
  if (auto known = store_.FindImageKey(record)) return std::move(*known);
  return ToLower(FindHostedImage(record.pid, record.imagePath, this, record.commandLine).path);
}

bool CGroupTable::IsBrowser(const std::wstring& imagePath) const {
  return engine_.browserNames.LookupCleanItemName(ToLower(FileNameOf(imagePath))).has_value();
}

void CGroupTable::ReportInstances(const GroupRecord& record, const std::wstring& imageKey) {
  const DWORD limit = mulprocLimit_;
  if (limit == 0 || imageKey.empty() || FileNameOf(imageKey) == L"svchost.exe") return;
  if (store_.CountInstances(imageKey) < limit) return;

  const DWORD count = store_.CountRunningInstances(imageKey);
  if (count >= limit && usageReports_.ReportInstances(record, imageKey, count)) {
    engine_.queries.Wake();
  }
}

// True when it queued a question.
bool CGroupTable::LookUpStartedServices(DWORD hostPid) {
  bool asked = false;
  for (const ServiceRecord& service : CollectProcessServices(engine_.serviceEnumerator, hostPid)) {
    const Verdict verdict = engine_.verdicts.LookupServiceVerdict(service);
    if (verdict.rule) store_.ApplyServiceRule(hostPid, service.name, verdict.rule);
    if (!verdict.needsRefresh) continue;
    engine_.queries.QueueScanItem(MakeDelayedServiceItem(service, verdict));
    asked = true;
  }
  return asked;
}

}  // namespace kelozipto
