// When a process has stayed over a rule's threshold for long enough. These are decisions on figures
// that the caller measures, and touch nothing but the caller's record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/rule_record.h"
#include "optimise/group_record.h"

namespace kelozipto {

// The values are the bits of a record's alertBits, and of a mask of kinds.
enum class Anomaly : DWORD { kCpu = 1, kIo = 2, kNet = 4, kMemory = 8, kGdi = 16, kInstances = 32 };

constexpr DWORD BitOf(Anomaly kind) { return static_cast<DWORD>(kind); }

struct AnomalySample {
  std::int64_t value = 0;
  DWORD up = 0;  // For traffic, the two rates that make up the value.
  DWORD down = 0;
};

struct FiredRule {
  Anomaly kind;
  std::wstring owner;
  RulePtr rule;
  const RuleLevelBlock* block;  // Part of the rule.
  int level;
};

struct AnomalyFindings {
  DWORD reachedMask = 0;  // The kinds with a value at or over a threshold.
  std::vector<FiredRule> fired;
};

// Adds one sample to the record's states of the kinds in `mask`. Each kind is measured at most
// once, and only when the record has a state for it.
AnomalyFindings CheckProcessAnomalies(GroupRecord& record, DWORD mask, bool gameMode,
                                      const std::function<AnomalySample(Anomaly)>& measure);

// Takes over what CheckProcessAnomalies has changed in a copy of the record.
void CopyAnomalyStates(GroupRecord& record, const GroupRecord& sampled);

}  // namespace kelozipto
