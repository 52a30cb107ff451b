#include "frame/optimisation_run.h"

#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <utility>

#include "base/no_throw.h"
#include "base/scope_exit.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/beacons.h"
#include "frame/manager.h"
#include "frame/reported_process.h"
#include "optimise/group_rule.h"
#include "optimise/memory_cleaning.h"
#include "optimise/working_sets.h"
#include "suite/kill_tools.h"

namespace kelozipto {
namespace {

constexpr DWORD kGameModeRunFlags = kRunTrimForGame | kRunClosePrograms | kRunReportMemoryStep;
constexpr int kWindowCleanIntervalDays = 2;

void Report(ReplyTarget target, Progress code, LPARAM value = 0) {
  if (target) PostMessageW(target.window, target.message, static_cast<WPARAM>(code), value);
}

// The host hears of the step even when there is no memory for the block.
template <class Block>
void ReportBlock(ReplyTarget target, Progress code, const Block& block) noexcept {
  if (!target) return;
  PostBlock(target.window, target.message, BlockIn::kLParam,
            NoThrow(nullptr, [&] { return std::make_unique<Block>(block); }),
            static_cast<WPARAM>(code));
}

// The programs that a run closes unasked.
std::deque<OptmRunEntry> SelectPrograms(std::span<const COptmProcess> scanned,
                                        const CGroupInfoMap& groups, const auto& isSpared) {
  std::deque<OptmRunEntry> selected;
  for (const COptmProcess& program : scanned) {
    const GroupedView view = ApplyGroupRule(program, groups);
    if (view.level < kLevelClosedByOneClick || isSpared(program)) continue;
    selected.push_back(MakeRunEntry(program, view.runReason));
  }
  return selected;
}

std::deque<ServiceRunEntry> SelectServices(std::span<const COptmService> scanned,
                                           const CGroupInfoMap& groups,
                                           const UserChoices& choices) {
  std::deque<ServiceRunEntry> selected;
  for (const COptmService& service : scanned) {
    if (service.checked == 0 || choices.IsUnchecked(service.name)) continue;
    if (ApplyGroupRule(service, groups).level < kLevelClosedByOneClick) continue;
    // The host is told no process for a service that the run chose.
    selected.emplace_back(MakeRunEntry(service)).item.pid = 0;
  }
  return selected;
}

// The list also carries the names that the text cannot.
COptimizeWorker::Job MakeServiceJob(const std::deque<ServiceRunEntry>& services, bool asText) {
  ServiceNameTextJob text;
  ServiceNameListJob list;
  for (const ServiceRunEntry& service : services) {
    asText = asText && AppendServiceToNameString(service.serviceName, text);
    AppendServiceToNameList(service.serviceName, list);
  }
  if (asText) return text;
  return list;
}

// Answering yes starts the next interval.
bool IsWindowCleanDue(std::optional<SYSTEMTIME>& lastClean) {
  const SYSTEMTIME now = LocalTime();
  if (lastClean && DaysBetween(*lastClean, now) < kWindowCleanIntervalDays) return false;
  lastClean = now;
  return true;
}

// A host hands over what the user chose, a few hundred items at most. One that hands its list over
// each time the user opens it, and then cancels, would grow the plan without end: the first handed
// over go first.
constexpr std::size_t kMaxPlannedItems = 1024;

template <class Entry>
void AddToPlan(std::deque<Entry>& entries, Entry entry) {
  entries.push_back(std::move(entry));
  while (entries.size() > kMaxPlannedItems) entries.pop_front();
}

}  // namespace

// ---- What the host hands over

void CZiptoManager::OnAddProcData(std::vector<OptmRunEntry> programs) {
  if (run_.IsActive()) return;
  const auto scanned = hostData_.scannedProcesses.Lock();
  for (OptmRunEntry& program : programs) {
    AdoptScannedIdentity(program, *scanned, NamesImage);
    AddToPlan(run_.plan.programs, program);
  }
}

void OptimisationRun::NoteServiceHandedOver(const std::wstring& serviceName) {
  const Tick now = Tick::Now();
  std::erase_if(servicesHandedOver,
                [&](const auto& handed) { return now - handed.second > kHiddenAfterStop; });
  servicesHandedOver.insert_or_assign(serviceName, now);
}

void CZiptoManager::OnAddServiceData(std::vector<OptmItemEntry> services) {
  if (run_.IsActive()) return;
  const auto scanned = hostData_.scannedServices.Lock();
  for (ServiceRunEntry& service : ResolveServiceEntries(services, *scanned)) {
    run_.NoteServiceHandedOver(service.serviceName);
    AddToPlan(run_.plan.services, std::move(service));
  }
}

void CZiptoManager::OnAddSystemOptm(DWORD flags) {
  if (!run_.IsActive()) run_.plan.flags = flags;
}

// ---- Starting a run

void CZiptoManager::OnFastOptm(ReplyTarget target) {
  StartRun(target, ScoreHolding::kHold, [&] { run_.plan = {.flags = kRunTrimWorkingSets}; });
}

void CZiptoManager::OnFastOptm2(ReplyTarget target) {
  // A scan would only add to the load.
  if (load_.Snapshot().highCpu) return OnFastOptm(target);
  StartRun(target, ScoreHolding::kHold, [&] { run_.plan = PlanOneClickRun(target); });
}

void CZiptoManager::OnFastOptmForGameMode(ReplyTarget target) {
  StartRun(target, ScoreHolding::kLeave, [&] { run_.plan = PlanGameModeRun(); });
}

void CZiptoManager::OnDoOptm(ReplyTarget target) {
  // The host writes the user's choices when it asks for this run.
  StartRun(target, ScoreHolding::kHold, [&] { userChoices_.MarkForReload(); });
}

void CZiptoManager::StartRun(ReplyTarget target, ScoreHolding holding,
                             const std::function<void()>& prepare) {
  ScopeExit refuse{[&] {
    EndOperation();
    ReportBlock(target, Progress::kFinished, MemoryReport{});
  }};
  if (run_.IsActive()) return;

  if (holding == ScoreHolding::kHold) load_.BeginHold();
  const ScopeExit endHold{[&] {
    if (holding == ScoreHolding::kHold) load_.EndHold();
  }};
  KillTimer(TimerId::kResidualCheck);
  prepare();

  refuse.Dismiss();
  run_.target = target;
  RunOptmStep();
}

void CZiptoManager::StartRunWithoutTarget(RunPlan&& plan) noexcept {
  if (run_.IsActive()) return EndOperation();
  run_.plan = std::move(plan);
  run_.target = {};
  RunOptmStep();
}

RunPlan CZiptoManager::PlanOneClickRun(ReplyTarget target) {
  userChoices_.LoadUserCheckMap();
  CGroupInfoMap groups;
  RunPlan plan{.flags = kRunTrimWorkingSets};
  hostData_.scannedServices.Lock()->clear();

  // The programs are chosen before the services have had their say in the groups.
  const std::vector<COptmProcess> programs = ScanProgramsForRun(false, groups);
  plan.programs = SelectPrograms(programs, groups, [&](const COptmProcess& program) {
    return userChoices_.IsUnchecked(program.name);
  });
  if (!plan.programs.empty()) plan.flags |= kRunClosePrograms;

  const std::vector<COptmService> services =
      serviceEnumerator_.ScanServices({.withMemory = false, .groups = &groups});
  *hostData_.scannedServices.Lock() = services;
  plan.services = SelectServices(services, groups, userChoices_);
  if (!plan.services.empty()) plan.flags |= kRunStopServices | kRunServicesAsText;

  const auto unselected =
      programs.size() + services.size() - plan.programs.size() - plan.services.size();
  Report(target, Progress::kUnselectedCount, static_cast<LPARAM>(unselected));
  return plan;
}

RunPlan CZiptoManager::PlanGameModeRun() {
  CGroupInfoMap groups;
  const std::vector<COptmProcess> programs = ScanProgramsForRun(true, groups);
  return {.flags = kGameModeRunFlags,
          .programs = SelectPrograms(programs, groups, [](const COptmProcess&) { return false; })};
}

// The worker looks the items up in the last scan, for what their rules ask beyond closing them.
std::vector<COptmProcess> CZiptoManager::ScanProgramsForRun(bool gameMode, CGroupInfoMap& groups) {
  hostData_.scannedProcesses.Lock()->clear();
  std::vector<COptmProcess> programs = processScanner_.ScanProcesses(
      {.gameMode = gameMode, .withDescription = false, .withMemory = false, .groups = &groups});
  *hostData_.scannedProcesses.Lock() = programs;
  return programs;
}

// ---- The steps

// Goes on until the worker has a job or the run is over. A step that fails is skipped, so that
// every run reaches its end and gives the gate back.
void CZiptoManager::RunOptmStep() noexcept {
  for (;;) {
    switch (run_.state) {
      case RunState::kIdle:
        NoThrow([&] { CleanMemory(); });
        run_.state = RunState::kPrograms;
        break;
      case RunState::kPrograms:
        if (NoThrow(false, [&] { return HandOverNextProgram(); })) return;
        run_.state = RunState::kTrims;
        break;
      case RunState::kTrims:
        NoThrow([&] { TrimWorkingSets(); });
        run_.state = RunState::kServices;
        break;
      case RunState::kServices:
        if (NoThrow(false, [&] { return HandOverServices(); })) return;
        run_.state = RunState::kFinish;
        break;
      case RunState::kFinish:
        NoThrow([&] { CleanWindows(); });
        NoThrow([&] { FinishRun(); });
        return;
    }
  }
}

void CZiptoManager::CleanMemory() {
  Report(run_.target, Progress::kStarted);
  run_.availableAtStart = GetAvailablePhysMemory();
  CleanSystemMemory(run_.memoryFlags);
  if (run_.plan.flags & kRunReportMemoryStep) Report(run_.target, Progress::kMemoryCleaned);
}

bool CZiptoManager::HandOverNextProgram() {
  std::deque<OptmRunEntry>& programs = run_.plan.programs;
  while ((run_.plan.flags & kRunClosePrograms) && !programs.empty()) {
    const OptmRunEntry entry = programs.front();
    programs.pop_front();
    auto job = std::make_unique<KillJobRecord>(
        KillJobRecord{.reason = entry.reason, .item = entry.item, .report = true});
    const KillOffer offer = AddProcessToKillJob(entry.process, FieldText(entry.item.path), *job);
    if (offer == KillOffer::kShellEnded) ReportProgram(entry.reason, entry.item);
    if (offer == KillOffer::kAdded && worker_.Post(std::move(job))) return true;
  }
  return false;
}

void CZiptoManager::OnItemOptimized(std::unique_ptr<KillJobRecord> job) {
  if (!job || run_.state != RunState::kPrograms) return;
  ReportProgram(job->reason, job->item);
  RunOptmStep();
}

void CZiptoManager::ReportProgram(Reason reason, const OptmItemEntry& item) noexcept {
  if (reason == Reason::kHighDiskIo) diskIoMonitor_.ResetHistory(item.pid);
  ReportBlock(run_.target, Progress::kProgram, item);
}

void CZiptoManager::TrimWorkingSets() {
  if (run_.plan.flags & kRunTrimWorkingSets) {
    ProcessPaths processes = groupTable_.GetProcessPathMap();
    if (const auto spared = SpareFrontProgram(processes)) ReportStat955(tasks_, *spared);
    TrimProcessWorkingSets(processes);
    Report(run_.target, Progress::kWorkingSetsTrimmed);
  }
  if (run_.plan.flags & kRunTrimForGame) {
    TrimWorkingSetsForGame(groupTable_);
    Report(run_.target, Progress::kTrimmedForGame);
  }
}

bool CZiptoManager::HandOverServices() {
  if (!(run_.plan.flags & kRunStopServices) || run_.plan.services.empty()) return false;
  const std::deque<ServiceRunEntry> services = std::exchange(run_.plan.services, {});
  const bool asText = (run_.plan.flags & kRunServicesAsText) != 0;
  if (!worker_.Post(MakeServiceJob(services, asText))) return false;
  for (const ServiceRunEntry& service : services) {
    ReportBlock(run_.target, Progress::kService, service.item);
  }
  return true;
}

void CZiptoManager::OnServiceJobDone() {
  if (run_.state == RunState::kServices) RunOptmStep();
}

void CZiptoManager::CleanWindows() {
  if ((run_.plan.flags & kRunCleanWindows) && IsWindowCleanDue(run_.lastWindowClean)) {
    StartKillTool(L" /clean=windows");
  }
}

void CZiptoManager::FinishRun() {
  run_.lastEnd = Tick::Now();
  run_.state = RunState::kIdle;
  // First, so that a host which asks for another run as soon as it hears of the end gets one.
  EndOperation();

  if (!run_.target) {
    NotifyResidualWindows(ResidualNotice::kClosed);
    return;
  }
  const MemoryReport report{run_.availableAtStart, GetAvailablePhysMemory()};
  load_.SampleMemory();
  ReportBlock(run_.target, Progress::kFinished, report);
}

// ---- Outside a run

void CZiptoManager::OnKillProcess(const std::wstring& imagePath,
                                  const std::vector<ProcessIdentity>& processes) {
  auto job = std::make_unique<KillJobRecord>(KillJobRecord{.closeMode = CloseMode::kEndSession});
  AddProcessesToKillJob(imagePath, *job, processes);
  if (!job->processes.empty()) worker_.Post(std::move(job));
}

}  // namespace kelozipto
