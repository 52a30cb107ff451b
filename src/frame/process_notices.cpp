#include "base/paths.h"
#include "cloud/event_requests.h"
#include "cloud/exe_event_settings.h"
#include "cloud/exe_start_watch.h"
#include "cloud/verdict_cache.h"
#include "frame/manager.h"
#include "frame/reported_process.h"
#include "optimise/process_closing.h"
#include "optimise/prompts.h"
#include "optimise/update_notice.h"

namespace kelozipto {
namespace {

// A start is reported while its process is still being created. Only a process with a rule is
// waited for, as most that cannot be found have simply ended already.
constexpr auto kCreationWait = 250ms;

GroupRecord MakeGroupRecord(const ProcessEventRecord& event, const RulePtr& rule) {
  const ProcessIdentity process =
      IdentifyReportedProcess(event.pid, event.imagePath, rule ? kCreationWait : 0ms);
  GroupRecord record;
  record.pid = record.process.pid = event.pid;
  record.creationTime = record.process.creationTime = process.creationTime;
  record.parentPid = record.process.parentPid = event.parentPid;
  record.imagePath = record.process.path = event.imagePath;
  record.commandLine = event.commandLine;
  record.process.name = FileNameOf(event.imagePath);
  if (rule) record.process.SetRuleRecord(rule);
  return record;
}

ProcessInfo ProcessInfoOf(const GroupRecord& record) {
  return {.pid = record.pid,
          .creationTime = record.creationTime,
          .name = record.process.name,
          .path = record.imagePath,
          .parentPid = record.parentPid};
}

CloudRequestInfo MakeStartRequest(const Verdict& verdict) {
  CloudRequestInfo request = MakeVerdictRequest(L"dowork", verdict);
  SetCloudRequestParam(request, L"js.once", L"1");
  return request;
}

}  // namespace

void CZiptoManager::OnProcessEvent(const ProcessEventRecord& event) {
  CExeEventSettings::Instance().NotifyPushTip(event);
  CExeStartWatchList::Instance().OnProcessStart(event);
  if (event.started) {
    OnProcessStarted(event);
  } else {
    OnProcessEnded(event);
  }
}

void CZiptoManager::OnProcessStarted(const ProcessEventRecord& event) {
  const Verdict verdict = engine_.verdicts.LookupEventVerdict(event);
  GroupRecord record = MakeGroupRecord(event, verdict.rule);
  if (event.imagePath.empty()) unknownItems_.QueueUnknownAdCallback(event);

  const bool closesAtOnce = groupTable_.EvaluateProcess(record);
  if (verdict.rule && verdict.rule->returnappvault) LaunchPatchbell(event.imagePath, *verdict.rule);
  AnnounceProgram(record, ProgramMoment::kStart);
  if (closesAtOnce) CloseOrKillProcess(record.Identity());

  const DWORD servicesExePid = groupTable_.ServicesExePid();
  if (servicesExePid != 0 && event.parentPid == servicesExePid) {
    groupTable_.StampDelayServicePid(event.pid);
  } else if (verdict.needsRefresh) {
    QueueProcessCloudQuery(ProcessInfoOf(record), MakeStartRequest(verdict));
  }
}

void CZiptoManager::OnProcessEnded(const ProcessEventRecord& event) {
  // The record stays until the table's next scan: a host may still name the process, and what its
  // rule asks for beyond the process then still follows.
  const std::optional<GroupRecord> record = groupTable_.GetGroupRecord(event.pid);
  if (!record) return;
  if (event.imagePath.empty() || IsSameImage(record->imagePath, event.imagePath)) {
    AnnounceProgram(*record, ProgramMoment::kExit);
  }
}

void CZiptoManager::AnnounceProgram(const GroupRecord& record, ProgramMoment moment) {
  const RulePtr& rule = record.process.rule;
  if (!rule) return;
  const bool started = moment == ProgramMoment::kStart;

  if (GetGroupRecordProcess(record) && (started ? rule->ReportsStart() : rule->ReportsExit())) {
    CEventRequestQueue::Instance().QueueRequestIfDue(
        {EventRequestKind::kProgram, started, record.Identity(), record.process.path, rule});
  }
  const auto buildPrompt = started ? BuildStartPrompt : BuildExitPrompt;
  if (const auto prompt = buildPrompt({record.pid, record.imagePath}, *rule, promptSupport_)) {
    groupTable_.StorePendingPrompt(*prompt);
  }
}

}  // namespace kelozipto
