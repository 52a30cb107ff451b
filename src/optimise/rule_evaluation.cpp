#include "optimise/rule_evaluation.h"

#include "monitor/game_mode.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/process_protection.h"
#include "optimise/program_options.h"
#include "optimise/prompts.h"
#include "optimise/service_stopper.h"

namespace kelozipto {
namespace {

// The settings file is read only for the two levels at which the user has a say.
bool ActOnFinding(const Engine& engine, const GroupRecord& record, const RuleRecord& rule,
                  const RuleLevelBlock& block, int level) {
  if (level < kLevelPrompt) return false;
  if (level >= kLevelCloseAtOnce) return true;

  const ProgramOption option = GetProgramOption(record.imagePath, GetNetmopPath());
  if (option == ProgramOption::kAlwaysClose) return true;
  if (option != ProgramOption::kNeverPrompt && !block.des.empty() &&
      !engine.hostView.IsInfoWindowRegistered()) {
    engine.groupTable.StorePendingPrompt(
        BuildRulePrompt({record.pid, record.imagePath}, rule, block, level));
  }
  return false;
}

Rules EvaluateBundledBlock(const Engine& engine, const GroupRecord& record,
                           RuleLevelBlock RuleRecord::*which) {
  Rules deciding;
  for (const auto& [owner, rule] : record.rules) {
    const RuleLevelBlock& block = *rule.*which;
    if (block.enabled && engine.bundleLog.IsRecentBundle(record.imagePath, rule->softid) &&
        ActOnFinding(engine, record, *rule, block, block.Level(engine.gameMode.IsOn()))) {
      deciding.emplace(owner, rule);
    }
  }
  return deciding;
}

// A host whose image cannot be read may well be one of the system's.
bool HostsSharedServices(const GroupRecord& record) {
  return !record.services.empty() && (record.imagePath.empty() || IsSharedHost(record.imagePath));
}

}  // namespace

Rules EvaluatePopRule(const Engine& engine, const GroupRecord& record) {
  Rules deciding;
  for (const auto& [owner, rule] : record.rules) {
    const bool gameMode = engine.gameMode.IsOn();
    const bool byBlock = rule->pop.enabled &&
                         ActOnFinding(engine, record, *rule, rule->pop, rule->pop.Level(gameMode));
    if (byBlock || rule->Level(gameMode) == kLevelCloseAtOnce) deciding.emplace(owner, rule);
  }
  return deciding;
}

Rules EvaluateBindRule(const Engine& engine, const GroupRecord& record) {
  return EvaluateBundledBlock(engine, record, &RuleRecord::bind);
}

Rules EvaluateExecRule(const Engine& engine, const GroupRecord& record) {
  return EvaluateBundledBlock(engine, record, &RuleRecord::exec);
}

void CloseForRule(const Engine& engine, const GroupRecord& record, const std::wstring& owner) {
  if (!HostsSharedServices(record)) {
    engine.actions.PostKillRequest(record.imagePath, {record.Identity()});
  } else if (owner != kOwnRule) {
    engine.serviceStopper.RequestStop(owner);
  }
}

void OptimizeGroupRecordNow(const Engine& engine, const GroupRecord& record,
                            const Rules& deciding) {
  // In a shared host the neighbours go on running, and so must their products.
  const bool shared = HostsSharedServices(record);
  for (const auto& [owner, rule] : deciding) {
    CloseForRule(engine, record, owner);
    if (!shared) break;
  }
  for (const auto& [owner, rule] : shared ? deciding : record.rules) {
    if (rule->ActsWithGroup()) engine.workQueue.QueueGroupToKill(rule->groupname);
    if (!rule->groupext.empty()) engine.workQueue.QueueGroupExtNames(rule->groupext);
  }
}

}  // namespace kelozipto
