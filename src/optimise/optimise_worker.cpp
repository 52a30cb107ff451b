#include "optimise/optimise_worker.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/no_throw.h"
#include "base/text.h"
#include "optimise/optimise.h"
#include "optimise/rule_actions.h"
#include "optimise/service_stopper.h"

namespace kelozipto {
namespace {

constexpr auto kSurvivorWait = 100ms;
constexpr auto kAnswerRetryWait = 100ms;
constexpr auto kStopWait = 5s;
constexpr wchar_t kNameSeparator = L'|';

}  // namespace

KillOffer AddProcessToKillJob(const ProcessIdentity& process, std::wstring_view imagePath,
                              KillJobRecord& job) {
  if (IsShellProcess(process, imagePath)) {
    return KillExplorer(process) ? KillOffer::kShellEnded : KillOffer::kShellSurvived;
  }
  job.processes.push_back(process);
  return KillOffer::kAdded;
}

void AddProcessesToKillJob(std::wstring_view imagePath, KillJobRecord& job,
                           std::span<const ProcessIdentity> processes) {
  for (const ProcessIdentity& process : processes) AddProcessToKillJob(process, imagePath, job);
}

bool AppendServiceToNameString(std::wstring_view name, ServiceNameTextJob& job) {
  if (name.find(kNameSeparator) != name.npos) return false;
  job.names.append(name).push_back(kNameSeparator);
  return true;
}

void AppendServiceToNameList(std::wstring_view name, ServiceNameListJob& job) {
  job.names.emplace_back(name);
}

COptimizeWorker::COptimizeWorker(IItemActions& actions, const IHostView& hostView,
                                 CServiceStopper& stopper, const MessageWindow& answerWindow)
    : actions_(actions),
      hostView_(hostView),
      stopper_(stopper),
      answerWindow_(answerWindow),
      thread_(kForever, [this] { WorkOffJobs(); }) {}

bool COptimizeWorker::Post(Job job) {
  // The lock keeps the thread from looking until the job is there.
  const auto jobs = jobs_.Lock();
  if (!thread_.Wake()) return false;
  jobs->push_back(std::move(job));
  return true;
}

void COptimizeWorker::Stop() {
  thread_.Stop(kStopWait);
  jobs_.Lock()->clear();
}

void COptimizeWorker::WorkOffJobs() {
  while (std::optional<Job> job = TakeJob()) {
    std::visit([this](auto& taken) { Run(std::move(taken)); }, *job);
  }
}

std::optional<COptimizeWorker::Job> COptimizeWorker::TakeJob() {
  const auto jobs = jobs_.Lock();
  if (jobs->empty() || CancelEvent().IsSet()) return std::nullopt;
  Job job = std::move(jobs->front());
  jobs->pop_front();
  return job;
}

// A run waits for the answer with the operation gate taken, so a job that fails is answered too.
void COptimizeWorker::Run(std::unique_ptr<KillJobRecord> job) {
  NoThrow([&] { OptimizeItems(*job); });
  if (job->report && Answer(ManagerMessage::kItemOptimized, reinterpret_cast<WPARAM>(job.get()),
                            DiscardBlock<KillJobRecord, BlockIn::kWParam>)) {
    static_cast<void>(job.release());
  }
}

void COptimizeWorker::Run(const ServiceNameTextJob& job) {
  NoThrow([&] { OptimizeByPidsAndNames(job.processes, Split(job.names, kNameSeparator)); });
  Answer(ManagerMessage::kServiceTextJobDone);
}

void COptimizeWorker::Run(const ServiceNameListJob& job) {
  NoThrow([&] { OptimizeByPidsAndNames(job.processes, job.names); });
  Answer(ManagerMessage::kServiceListJobDone);
}

void COptimizeWorker::OptimizeItems(const KillJobRecord& job) {
  for (const ProcessIdentity& process : job.processes) {
    if (CancelEvent().IsSet()) return;
    const std::optional<COptmProcess> item = hostView_.FindScannedProcess(process.pid);
    if (item && item->Identity() == process) {
      ApplyRuleActions(actions_, *item, StartTypesAt::kAfterGroup);
    }
    CloseProcessGracefully(process, job.closeMode);
  }
  if (std::ranges::none_of(job.processes, IsProcessStillRunning)) return;
  CancelEvent().Wait(kSurvivorWait);
  ForceKillProcesses(job.processes, CancelEvent());
}

void COptimizeWorker::OptimizeByPidsAndNames(std::span<const ProcessIdentity> processes,
                                             std::span<const std::wstring> names) {
  for (const ProcessIdentity& process : processes) {
    if (CancelEvent().IsSet()) return;
    CloseOrKillProcess(process);
  }
  for (const std::wstring& name : names) {
    if (CancelEvent().IsSet()) return;
    stopper_.RequestStop(name);
    const std::optional<COptmService> item = hostView_.FindScannedService(name);
    if (!item) continue;
    CloseServiceProcess(*item);
    ApplyRuleActions(actions_, *item, StartTypesAt::kFirst);
  }
}

// A post that the system refuses is kept for the window's tick; only one that finds no room to be
// kept is tried again here.
bool COptimizeWorker::Answer(ManagerMessage message, WPARAM wParam, DiscardPost discard) const {
  while (answerWindow_.Handle()) {
    if (answerWindow_.Post(static_cast<UINT>(message), wParam, 0, WhenRefused::kRetry, discard)) {
      return true;
    }
    if (CancelEvent().Wait(kAnswerRetryWait)) break;
  }
  return false;
}

}  // namespace kelozipto
