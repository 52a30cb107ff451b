#include "optimise/anomaly_rules.h"

#include <chrono>
#include <optional>
#include <utility>

namespace kelozipto {
namespace {

template <auto Block>
const RuleLevelBlock& BlockOf(const RuleRecord& rule) {
  return rule.*Block;
}

struct AnomalyRule {
  Anomaly kind;
  RuleStates GroupRecord::*states;
  const RuleLevelBlock& (*blockOf)(const RuleRecord&);
};

// Of several prompts the last one stands, so the order matters.
constexpr AnomalyRule kAnomalyRules[] = {
    {Anomaly::kMemory, &GroupRecord::memLowStates, BlockOf<&RuleRecord::mem>},
    {Anomaly::kMemory, &GroupRecord::memHighStates, BlockOf<&RuleRecord::mem>},
    {Anomaly::kNet, &GroupRecord::netStates, BlockOf<&RuleRecord::net>},
    {Anomaly::kCpu, &GroupRecord::cpuStates, BlockOf<&RuleRecord::cpu>},
    {Anomaly::kIo, &GroupRecord::ioStates, BlockOf<&RuleRecord::io>},
    {Anomaly::kGdi, &GroupRecord::gdiStates, BlockOf<&RuleRecord::gdi>},
    {Anomaly::kInstances, &GroupRecord::mulprocStates, BlockOf<&RuleRecord::mulproc>},
};

// True when the sample is at or over the threshold.
bool AddSample(RuleState& state, const AnomalySample& sample, Milliseconds interval) {
  if (sample.value < state.threshold) {
    state.fired = false;
    state.sampleCount = 0;
    return false;
  }
  ++state.sampleCount;
  state.lastValue = sample.value;
  state.lastUp = sample.up;
  state.lastDown = sample.down;
  state.fired = interval * state.sampleCount >= std::chrono::seconds{state.duration};
  return true;
}

void RunAnomalyRule(const AnomalyRule& anomaly, GroupRecord& record, const AnomalySample& sample,
                    AnomalyFindings& findings) {
  for (auto& [owner, state] : record.*anomaly.states) {
    if (!AddSample(state, sample, record.sampleIntervalMs)) continue;
    findings.reachedMask |= BitOf(anomaly.kind);
    if (!state.fired) continue;
    record.alertBits |= BitOf(anomaly.kind);

    // The rule checks make a state only for a rule of the record whose block is enabled.
    const RulePtr& rule = record.rules.at(owner);
    const RuleLevelBlock& block = anomaly.blockOf(*rule);
    findings.fired.push_back(
        {anomaly.kind, owner, rule, &block, block.Level(record.gameModeAtCheck)});
  }
}

}  // namespace

AnomalyFindings CheckProcessAnomalies(GroupRecord& record, DWORD mask, bool gameMode,
                                      const std::function<AnomalySample(Anomaly)>& measure) {
  record.gameModeAtCheck = gameMode;
  record.alertBits &= ~mask;

  AnomalyFindings findings;
  std::optional<Anomaly> measured;
  AnomalySample sample;
  for (const AnomalyRule& anomaly : kAnomalyRules) {
    if (!(mask & BitOf(anomaly.kind)) || (record.*anomaly.states).empty()) continue;
    if (std::exchange(measured, anomaly.kind) != anomaly.kind) sample = measure(anomaly.kind);
    RunAnomalyRule(anomaly, record, sample, findings);
  }
  return findings;
}

void CopyAnomalyStates(GroupRecord& record, const GroupRecord& sampled) {
  for (const AnomalyRule& anomaly : kAnomalyRules) {
    record.*anomaly.states = sampled.*anomaly.states;
  }
  record.alertBits = sampled.alertBits;
  record.gameModeAtCheck = sampled.gameModeAtCheck;
}

}  // namespace kelozipto
