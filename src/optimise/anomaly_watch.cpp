#include "optimise/anomaly_watch.h"

#include "base/numbers.h"
#include "monitor/cpu_monitor.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/game_mode.h"
#include "monitor/process_memory.h"
#include "optimise/group_table.h"
#include "optimise/prompts.h"
#include "optimise/rule_evaluation.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

// No figure of the whole machine tells when these are worth sampling.
constexpr DWORD kWideKinds =
    BitOf(Anomaly::kMemory) | BitOf(Anomaly::kGdi) | BitOf(Anomaly::kInstances);
constexpr auto kWideCheckInterval = 60'000ms;

AnomalySample TrafficOf(const ProcessFluxRecord& flux) {
  const DWORD up = SaturateToDword(flux.firstRate);
  const DWORD down = SaturateToDword(flux.secondRate);
  return {std::int64_t{up} + down, up, down};
}

void Close(const Engine& engine, const GroupRecord& record, const FiredRule& fired) {
  CloseForRule(engine, record, fired.owner);
  const RuleRecord& rule = *fired.rule;
  if (rule.ActsWithGroup()) engine.actions.KillGroupProcesses(rule.groupname);
  if (!rule.groupext.empty()) engine.actions.QueueGroupExtItems(rule.groupext);
}

void Prompt(const Engine& engine, const GroupRecord& record, const FiredRule& fired) {
  if (fired.block->des.empty() || engine.hostView.IsInfoWindowRegistered()) return;
  const PromptSubject program{record.pid, record.imagePath};
  engine.groupTable.StorePendingPrompt(
      fired.kind == Anomaly::kCpu
          ? BuildCpuPrompt(program, *fired.rule, fired.level, engine.promptSupport)
          : BuildRulePrompt(program, *fired.rule, *fired.block, fired.level));
}

}  // namespace

void AnomalyWatch::RunPass() {
  const DWORD mask = ChooseKinds();
  if (mask == 0) return;

  const bool gameMode = engine_.gameMode.IsOn();
  InstanceCounts counts;
  lastFiredMask_ = 0;
  for (TrackedRecord& tracked : store_.ListTracked()) {
    lastFiredMask_ |= Check(tracked, mask, gameMode, counts);
  }
}

// No process can be over a threshold that the whole machine is under. A kind that was reached is
// sampled again whatever the load, so that its states can count on, or clear.
DWORD AnomalyWatch::ChooseKinds() {
  const auto [minCpu, minIo, minNet] = store_.LowestThresholds();
  DWORD mask = lastFiredMask_;
  if (minCpu > 0 && engine_.cpuMonitor.SystemCpu() > minCpu) mask |= BitOf(Anomaly::kCpu);
  if (minIo > 0 && engine_.diskIoMonitor.Rates().total > minIo) mask |= BitOf(Anomaly::kIo);
  if (minNet > 0 && engine_.traffic.GetTotalFlowRate() > minNet) mask |= BitOf(Anomaly::kNet);
  if (!lastWideCheckTick_ || lastWideCheckTick_->Elapsed() > kWideCheckInterval) {
    lastWideCheckTick_ = Tick::Now();
    mask |= kWideKinds;
  }
  return mask;
}

// Gives the kinds in which the process reached a threshold.
DWORD AnomalyWatch::Check(TrackedRecord& tracked, DWORD mask, bool gameMode,
                          InstanceCounts& counts) {
  GroupRecord& record = tracked.record;
  const AnomalyFindings findings = CheckProcessAnomalies(
      record, mask, gameMode, [&](Anomaly kind) { return Measure(kind, tracked, counts); });

  // The figures go by process id, which may be another process's by now.
  const bool needsProof = findings.reachedMask != 0 || (mask & BitOf(Anomaly::kInstances));
  if (needsProof && !IsSameProcess(record.Identity())) {
    store_.Remove(record.Identity());
    return 0;
  }
  // The rules of a record that was evaluated meanwhile may have been withdrawn.
  if (!store_.WriteBackStates(tracked)) return 0;

  for (const FiredRule& fired : findings.fired) {
    if (fired.level >= kLevelCloseAtOnce) {
      Close(engine_, record, fired);
    } else if (fired.level >= kLevelPrompt) {
      Prompt(engine_, record, fired);
    }
  }
  return findings.reachedMask;
}

AnomalySample AnomalyWatch::Measure(Anomaly kind, const TrackedRecord& tracked,
                                    InstanceCounts& counts) {
  const DWORD pid = tracked.record.pid;
  switch (kind) {
    case Anomaly::kCpu: return {engine_.cpuMonitor.GetProcessCpu(pid).value_or(0)};
    case Anomaly::kIo: return {engine_.diskIoMonitor.GetProcessIoRate(pid)};
    case Anomaly::kNet:
      return TrafficOf(engine_.traffic.GetProcessFluxRecord(pid).value_or(ProcessFluxRecord{}));
    case Anomaly::kMemory: return {GetPrivateWorkingSet(pid)};
    case Anomaly::kGdi: return {GetGdiObjectCount(pid)};
    case Anomaly::kInstances: {
      const auto [count, isNew] = counts.try_emplace(tracked.imageKey);
      if (isNew) count->second = store_.CountRunningInstances(tracked.imageKey);
      return {count->second};
    }
  }
  return {};
}

}  // namespace kelozipto
