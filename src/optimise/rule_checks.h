// Turns the rules of a process and of its services into the states that the anomaly watch samples.
// Works on the caller's record alone, on any thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/system_facts.h"
#include "optimise/group_record.h"

namespace kelozipto {

// The lowest thresholds among some rules; 0 where none sets one.
struct RuleThresholds {
  DWORD minCpu = 0;  // Per cent.
  DWORD minIo = 0;   // Bytes a second.
  DWORD minNet = 0;  // Bytes a second.
};

// Of two thresholds, the lower one that is set.
constexpr DWORD LowerThreshold(DWORD a, DWORD b) { return a == 0 || (b != 0 && b < a) ? b : a; }

struct RuleCheckResult {
  bool active = false;  // There is something to sample.
  RuleThresholds thresholds;
};

// Collects the record's rules and builds all its states anew, so that their counts start again.
RuleCheckResult RunRuleChecks(GroupRecord& record,
                              std::uint64_t physicalMemory = GetTotalPhysMemory());

}  // namespace kelozipto
