#include "frame/schedule.h"

#include <windows.h>

#include <memory>

#include "base/scope_exit.h"
#include "base/system_facts.h"
#include "cloud/event_requests.h"
#include "cloud/perf_config.h"
#include "cloud/popup_counts.h"
#include "cloud/verdict_cache.h"
#include "frame/manager.h"
#include "model/suite_windows.h"

namespace kelozipto {
namespace {

constexpr auto kConfigQueryInterval = 24h;
constexpr auto kNetmonNoticeInterval = 5min;
constexpr DWORD kIdleCpuPercent = 5;

// The notice counts as given also when the network monitor is not there to hear it.
void NotifyNetmonIfDue(Tick& lastNotice, UINT message, LPARAM value) {
  if (lastNotice.Elapsed() <= kNetmonNoticeInterval) return;
  lastNotice = Tick::Now();
  if (const HWND netmon = FindWindowW(kNetmonMainWindowClass, nullptr)) {
    PostMessageW(netmon, message, 0, value);
  }
}

}  // namespace

void TimerGate::Arm(UINT_PTR id, Milliseconds period, Kind kind) {
  timers_.Lock()->insert_or_assign(id, Timer{period, kind, Tick::Now(), period});
}

void TimerGate::Disarm(UINT_PTR id) { timers_.Lock()->erase(id); }

bool TimerGate::Admit(UINT_PTR id) {
  const auto timers = timers_.Lock();
  const auto found = timers->find(id);
  if (found == timers->end()) return false;
  Timer& timer = found->second;
  // A real timer's message may come late, but never before its expiry; half a period leaves room
  // for the system's rounding.
  const Milliseconds elapsed = timer.last.Elapsed();
  if (elapsed < timer.due - timer.period / 2) return false;
  if (timer.kind == Kind::kOnce) {
    timers->erase(found);
    return true;
  }
  // This message serves every expiry up to now: the system queues one at a time. The next one
  // still comes on the grid.
  const Milliseconds late = elapsed - timer.due;
  const auto expiries = late < 0ms ? 1 : late / timer.period + 1;
  timer.last = timer.last + elapsed;
  timer.due = timer.due + expiries * timer.period - elapsed;
  return true;
}

void CZiptoManager::SetTimer(TimerId timer, Milliseconds period) {
  const HWND window = Window();
  if (!window) return;
  const auto id = static_cast<UINT_PTR>(timer);
  timers_.Arm(id, period,
              timer == TimerId::kTick ? TimerGate::Kind::kPeriodic : TimerGate::Kind::kOnce);
  if (!StartTimer(window, id, period)) timers_.Disarm(id);
}

void CZiptoManager::KillTimer(TimerId timer) {
  const auto id = static_cast<UINT_PTR>(timer);
  timers_.Disarm(id);
  StopTimer(Window(), id);
}

void CZiptoManager::OnTimer(TimerId timer) {
  if (!timers_.Admit(static_cast<UINT_PTR>(timer))) return;
  if (stopping_) return PostStop();
  if (timer != TimerId::kTick) KillTimer(timer);
  switch (timer) {
    case TimerId::kTick: OnTick(); break;
    case TimerId::kResidualCheck: OnResidualTimer(); break;
    case TimerId::kDeferredStart: OnDeferredStart(); break;
    case TimerId::kStartCounters: counters_.Init(); break;
    case TimerId::kSlowBootReport: QueueSlowBootReport(); break;
    case TimerId::kRetryEventChannel:
      if (eventPublisher_) eventPublisher_->QueueInit();
      break;
  }
}

void CZiptoManager::OnTick() {
  // Refused while the queue was full; the system sends the tick only once it is empty.
  window_.RetryRefusedPosts();
  ++schedule_.ticks;
  if (groupTable_.TakePendingWorkFlag()) groupTable_.FlushPendingWork();
  if (schedule_.IsMinuteTick()) DoMinuteWork();
  if (schedule_.IsEvenTick()) CEventRequestQueue::Instance().DispatchDelayed();
  if (schedule_.IsFourthTick()) DoFourSecondWork();

  load_.SampleMemory();
  const LoadSnapshot load = load_.Snapshot();
  resourceAlarm_.CheckCpu(load.cpuUsage);
  resourceAlarm_.CheckMemory(load.memoryLoad);
  load_.UpdateScore();

  if (schedule_.IsMinuteTick()) AppendMinuteRecords();
  if (schedule_.IsEvenTick()) {
    diskIoMonitor_.RotateHistory();
    diskIoMonitor_.Tick();
    highLoadWatches_.Step(load);
  }
}

void CZiptoManager::DoMinuteWork() {
  engine_.verdicts.MaybeSave(false);
  groupTable_.Scan();
  if (schedule_.lastConfigQuery.Elapsed() >= kConfigQueryInterval) QueueConfigQuery();
  if (schedule_.IsFiveMinuteTick()) cpuMonitor_.forceFlag = true;
  if (schedule_.IsWarmedUp()) unknownItems_.ReportUnknownItems();
}

void CZiptoManager::DoFourSecondWork() {
  groupTable_.RunAnomalyChecks();
  groupTable_.ReportBrowserExit(groupTable_.TakeBrowserExitFlag());
  cpuMonitor_.Tick();
  load_.SampleCpuAndDisk();
  if (schedule_.IsWarmedUp()) JudgeLoad();
}

void CZiptoManager::JudgeLoad() {
  if (!IsInfoWindowRegistered()) load_.SampleHighCpu();
  load_.SampleHighIo();
  if (!IsLowConfigCached()) load_.PublishHighFlags();

  const LoadSnapshot load = load_.Snapshot();
  if (load.cpuUsage > kIdleCpuPercent) {
    NotifyNetmonIfDue(schedule_.lastCpuActiveNotice, kNetmonCpuActiveMessage, 0);
  }
  if (load.highCpuAnswer) {
    NotifyNetmonIfDue(schedule_.lastHighCpuNotice, kNetmonHighCpuMessage,
                      static_cast<LPARAM>(load.cpuUsage));
  }
}

void CZiptoManager::OnResidualTimer() {
  if (!TryBeginOperation()) return;
  ScopeExit giveGateBack{[this] { EndOperation(); }};
  if (CheckGroupResidual()) giveGateBack.Dismiss();
}

void CZiptoManager::OnDeferredStart() {
  diskIoMonitor_.StartTrace(window_);
  windowResponse_.Start();
  bundleLog_.Load();
  startupItems_.Enumerate();
  GetPopupStatsMap().LoadPopupStats();
  QueueConfigQuery();
  tasks_.PostTask(std::make_unique<CReadAutoOptmTask>(userChoices_));
  residual_.accepting = true;
}

void CZiptoManager::QueueConfigQuery() {
  tasks_.PostTask(std::make_unique<CPerfCacheCfg>(ConfigTargets{.loadWatch = loadWatch_,
                                                                .cpuMonitor = cpuMonitor_,
                                                                .load = load_,
                                                                .windowResponse = windowResponse_,
                                                                .bootReport = bootReport_,
                                                                .whiteList = cloudWhiteList_,
                                                                .engine = *this}));
  schedule_.lastConfigQuery = Tick::Now();
}

void CZiptoManager::QueueSlowBootReport() {
  if (!bootReport_.enabled) return;
  IEventSink& events = *this;
  tasks_.PostTask(std::make_unique<CReportDisplayTask>(bootReport_.Thresholds(), events));
}

}  // namespace kelozipto
