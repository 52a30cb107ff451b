#include "optimise/rule_checks.h"

#include <string>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

// One rule, and what its checks need to know of the process and the machine.
struct Subject {
  const RuleRecord& rule;
  bool isOwnRule;
  const std::wstring& imagePath;
  std::uint64_t physicalMemory;
};

// What a rule asks for in one respect.
struct Limit {
  bool enabled = false;
  std::int64_t threshold = 0;
  int duration = 0;
  bool sampled = true;  // Else only its threshold is noted.

  bool Counts() const { return enabled && threshold > 0 && duration > 0; }
};

Limit CpuLimit(const Subject& subject) {
  const RuleCpuBlock& cpu = subject.rule.cpu;
  if (cpu.label.empty() && cpu.des.empty()) return {};
  // A threshold that the cloud did not choose is too blunt for services and the system's programs.
  if (cpu.thresholdDefaulted &&
      (!subject.isOwnRule || StartsWithNoCase(subject.imagePath, WindowsFolder()))) {
    return {};
  }
  return {cpu.enabled, cpu.threshold, cpu.duration, !cpu.des.empty()};
}

// The lower of the amount and the share of the memory, where both are given.
std::int64_t MemoryThreshold(std::int64_t bytes, int percent, std::uint64_t physicalMemory) {
  const auto share = Saturate<std::int64_t>(physicalMemory * SaturateToDword(percent) / 100);
  return share == 0 || (bytes != 0 && bytes < share) ? bytes : share;
}

Limit LowMemoryLimit(const Subject& subject) {
  const RuleMemBlock& mem = subject.rule.mem;
  return {mem.enabled, MemoryThreshold(mem.lowBytes, mem.lowPercent, subject.physicalMemory),
          mem.lowDuration};
}

Limit HighMemoryLimit(const Subject& subject) {
  const RuleMemBlock& mem = subject.rule.mem;
  return {mem.enabled, MemoryThreshold(mem.highBytes, mem.highPercent, subject.physicalMemory),
          mem.highDuration};
}

template <RuleThresholdBlock RuleRecord::*Block>
Limit PlainLimit(const Subject& subject) {
  const RuleThresholdBlock& block = subject.rule.*Block;
  return {block.enabled, block.threshold, block.duration};
}

Limit InstanceLimit(const Subject& subject) {
  const RuleMulprocBlock& block = subject.rule.mulproc;
  return {block.enabled, block.count, block.duration};
}

struct RuleCheck {
  RuleStates GroupRecord::*states;
  Limit (*limitOf)(const Subject&);
  DWORD RuleThresholds::*lowest = nullptr;  // For the kinds that are sampled only under load.
};

constexpr RuleCheck kRuleChecks[] = {
    {&GroupRecord::cpuStates, CpuLimit, &RuleThresholds::minCpu},
    {&GroupRecord::ioStates, PlainLimit<&RuleRecord::io>, &RuleThresholds::minIo},
    {&GroupRecord::memLowStates, LowMemoryLimit},
    {&GroupRecord::memHighStates, HighMemoryLimit},
    {&GroupRecord::netStates, PlainLimit<&RuleRecord::net>, &RuleThresholds::minNet},
    {&GroupRecord::gdiStates, PlainLimit<&RuleRecord::gdi>},
    {&GroupRecord::mulprocStates, InstanceLimit},
};

Rules CollectRules(const GroupRecord& record) {
  Rules rules;
  if (record.process.rule) rules.emplace(kOwnRule, record.process.rule);
  for (const auto& [name, service] : record.services) {
    if (service.rule) rules.emplace(name, service.rule);
  }
  return rules;
}

void RunCheck(const RuleCheck& check, GroupRecord& record, std::uint64_t physicalMemory,
              RuleCheckResult& result) {
  RuleStates& states = record.*check.states;
  states.clear();
  for (const auto& [owner, rule] : record.rules) {
    const Limit limit = check.limitOf({*rule, owner == kOwnRule, record.imagePath, physicalMemory});
    if (!limit.Counts()) continue;
    if (limit.sampled) states[owner] = {.threshold = limit.threshold, .duration = limit.duration};
    if (check.lowest) {
      DWORD& lowest = result.thresholds.*check.lowest;
      lowest = LowerThreshold(lowest, SaturateToDword(limit.threshold));
    }
  }
  result.active |= !states.empty();
}

}  // namespace

RuleCheckResult RunRuleChecks(GroupRecord& record, std::uint64_t physicalMemory) {
  record.rules = CollectRules(record);
  record.alertBits = 0;

  RuleCheckResult result;
  for (const RuleCheck& check : kRuleChecks) RunCheck(check, record, physicalMemory, result);

  // Not responding has no threshold: the scans find it.
  record.deadStates.clear();
  for (const auto& [owner, rule] : record.rules) {
    if (rule->dead.enabled) record.deadStates.try_emplace(owner);
  }
  return result;
}

}  // namespace kelozipto
